#pragma once
// The Puloon ECDM family: counts offset by 0x20 with spacer bytes, one payout
// command for both cassettes. Its command and status-word tables are in
// ECDMDispenser.cpp; what differs from the LCDM family beyond those bytes is here.
#include "DispenserUnit.h"

class TECDMDispenser : public TDispenser {
public:
    TECDMDispenser(std::unique_ptr<TDispenserStatStorage> storage, quint8 cassetteCount);

    /// Cassette 0 or 1; -2 for any other, -1 while an exchange runs.
    int TestDispense(quint8 cassette) override;
    int DispenseCassette(quint8 cassette, quint8 count) override;

protected:
    bool BuildPacket(quint8 command, quint8 count0, quint8 count1) override;
    bool ParseReply() override;
    bool ReplyFieldsSound() override;
    int StartSplitWith(quint8 count0) override;
    void OnReply() override;

private:
    void ParsePayout();
};

class TECDM200 : public TECDMDispenser {
public:
    explicit TECDM200(std::unique_ptr<TDispenserStatStorage> storage = nullptr);
    ~TECDM200() override;
    quint8 GetCassetteCount() override { return 2; }
    QString GetModelName() override { return QStringLiteral("Puloon ECDM 200"); }
};
