#pragma once
// The Puloon LCDM family: one- and two-cassette models, counts as two ASCII
// digits, payout replies in the full or the short form. Its command and
// status-word tables are in LCDMDispenser.cpp; what differs from the ECDM
// family beyond those bytes is here.
#include "DispenserUnit.h"

class TLCDMDispenser : public TDispenser {
public:
    TLCDMDispenser(std::unique_ptr<TDispenserStatStorage> storage, quint8 cassetteCount);

    /// Cassette 0, or cassette 1 on a two-cassette model; 0 unless an exchange runs (-1).
    int TestDispense(quint8 cassette) override;
    int DispenseCassette(quint8 cassette, quint8 count) override;

protected:
    bool BuildPacket(quint8 command, quint8 count0, quint8 count1) override;
    bool ParseReply() override;
    bool ReplyFieldsSound() override;
    int StartSplitWith(quint8 count0) override;
    void OnReply() override;

private:
    void ParseSingle(int cassette, bool test);
    void ParseBoth();
};

class TLCDM1000 : public TLCDMDispenser {
public:
    explicit TLCDM1000(std::unique_ptr<TDispenserStatStorage> storage = nullptr);
    ~TLCDM1000() override;
    quint8 GetCassetteCount() override { return 1; }
    QString GetModelName() override { return QStringLiteral("Puloon LCDM 1000T"); }
};

class TLCDM2000 : public TLCDMDispenser {
public:
    explicit TLCDM2000(std::unique_ptr<TDispenserStatStorage> storage = nullptr);
    ~TLCDM2000() override;
    quint8 GetCassetteCount() override { return 2; }
    QString GetModelName() override { return QStringLiteral("Puloon LCDM 2000T"); }
};
