#pragma once
// The Puloon ECDM command set: counts offset by 0x20 with spacer bytes, one
// payout command for both cassettes, and the sensor status word.
#include "DispenserUnit.h"

class TECDMDispenser : public TDispenser {
public:
    TECDMDispenser(std::unique_ptr<TDispenserStatStorage> storage, quint8 cassetteCount);

    /// Cassette 0 or 1; -2 for any other, -1 while an exchange runs.
    int TestDispense(quint8 cassette) override;
    int DispenseOne(quint8 cassette, quint8 count) override;
    int DispenseTwo(quint8 count0, quint8 count1) override;
    int DispenseCassette(quint8 cassette, quint8 count) override;

protected:
    bool BuildPacket(quint8 command, quint8 count0, quint8 count1) override;
    bool ParseReply() override;
    bool ReplyFieldsSound() override;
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
