// The NV200 with its Smart Payout through the real serial link against the
// simulator: start-up, notes in, the link's repeats and keys, payouts and
// the empty, the cashbox and a silent device.
#include "NV200Rig.h"

#include "ExceptionHook.h"
#include "SSPConstants.h"

#include <QTimer>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typing slip in a literal
// gives a shorter array instead of an error.
QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }

/// The commands the simulator took from index From on, repeats left out.
QList<TNV200Simulator::TCommand> Taken(const TNV200Simulator &sim, int from = 0)
{
    // The start index counts in sim.Commands, repeats included, while positions in the result do
    // not. After a dropped repeat the two no longer match, so an index found here must not be used
    // on sim.Commands. A start at or past the end gives an empty list.
    QList<TNV200Simulator::TCommand> out;
    for (int i = from; i < sim.Commands.size(); ++i)
        if (!sim.Commands[i].Repeat)
            out << sim.Commands[i];
    return out;
}

// Reduces the commands to their codes, so that one EXPECT_EQ checks their order, their number and
// the absence of anything in between.
QList<int> Codes(const QList<TNV200Simulator::TCommand> &commands)
{
    QList<int> out;
    for (const auto &c : commands)
        out << c.Command;
    return out;
}

/// INIT's commands up to and including the minimum payout query.
QList<TNV200Simulator::TCommand> InitCommands(const TNV200Simulator &sim)
{
    // Reads from the very first command, so after a second INIT it still returns the first one. If
    // the minimum payout query never came, it returns everything taken, and the comparison with
    // the expected list shows what came instead.
    QList<TNV200Simulator::TCommand> out;
    for (const auto &c : Taken(sim)) {
        out << c;
        if (c.Command == ssp::kGetMinimumPayout)
            break;
    }
    return out;
}

} // namespace

// Also checks the wrapping, the packet count, the sequence flag, the cassettes and the log for one
// complete start. The poll is excluded by comparing the whole command list, not by looking for it.
TEST_F(NV200Rig, InitRunsItsCommandsInWireOrderWithoutAPoll)
{
    // The notes are in the simulator before Make, while both cassettes are later declared with 0
    // loaded. INIT therefore has a difference to settle: 3 notes of 100 and 2 of 500.
    sim.Fill(100, 3);
    sim.Fill(500, 2);
    Make();
    dispenser->SetCassetteWithMax(0, 100, 0, 40);
    dispenser->SetCassetteWithMax(1, 500, 0, 40);
    ASSERT_TRUE(WaitUntil([&] { return identified == 1 && Device().Running() == 0; }, 20000));

    QList<int> expected{0x11, 0x4A, 0x4B, 0x4C, 0x11, 0x05, 0x06, 0x20, 0x0C, 0x05, 0x21};
    // Three commands for each of the six channels: 11 + 6 * 3 + 1 = 30 commands in all.
    for (int i = 0; i < 6; ++i)
        expected << 0x35 << 0x3B << 0x3C;
    expected << 0x3E;
    const auto init = InitCommands(sim);
    EXPECT_EQ(Codes(init), expected);
    // Everything after the key exchange is wrapped but SYNC and the protocol version, counted from 0.
    quint32 count = 0;
    for (int i = 0; i < init.size(); ++i) {
        // Traced through the list: indexes 0 to 3 are plain, 4 is the second 0x11 and 6 is 0x06.
        // The first wrapped command is therefore index 5 with count 0, and the next is index 7
        // with count 1.
        const bool plain = i < 4 || init[i].Command == 0x11 || init[i].Command == 0x06;
        EXPECT_EQ(init[i].Encrypted, !plain) << i << " command " << init[i].Command;
        if (init[i].Encrypted) {
            // The count moves only here, inside the branch, because plain commands do not use up a
            // number. EXPECT_EQ evaluates its arguments once, so the increment is safe inside it.
            EXPECT_EQ(init[i].Count, count++) << i;
        }
        if (init[i].Command == 0x3B) {
            EXPECT_EQ(quint8(init[i].Data[0]), 1) << "every value goes to the cashbox until acceptance starts";
        }
    }
    // The flag starts set on the first command and changes with each new one: true, false, true,
    // false.
    EXPECT_EQ(init[0].Seq, true);
    EXPECT_EQ(init[1].Seq, false);
    EXPECT_EQ(init[2].Seq, true);
    EXPECT_EQ(init[3].Seq, false);

    // The cassettes agree with the device's counts, and the values with room are recycled.
    EXPECT_EQ(dispenser->GetCassette(0)->GetAvailable(), 3);
    EXPECT_EQ(dispenser->GetCassette(1)->GetAvailable(), 2);
    // The log line says that the number of loaded notes will be raised by 3: the cassette was
    // declared with 0 and the device holds 3.
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("Количество вложенных купюр будет увеличено на 3")) == 1; }, 2000));
    ASSERT_FALSE(storage->Saves.empty());
    // A save holds the cassettes by their index, so [1] is the cassette for 500 with its 2 notes.
    // The last save counts, since earlier ones may hold numbers from before the correction.
    EXPECT_EQ(storage->Saves.back()[1].Loaded, 2);
    int recycled = 0;
    // Channels that are not recycled add 0, so the sum is 100 + 500 = 600 when just the two
    // cassette values are recycled.
    for (const TNV200ChannelInfo &c : Device().Setup.Channels)
        recycled += c.Recycle ? c.Value : 0;
    EXPECT_EQ(recycled, 600);

    const TBillValidatorIdent id = validator->GetIdentification();
    EXPECT_EQ(id.PartNumber, QStringLiteral("0412"));
    EXPECT_EQ(id.SerialNumber, QStringLiteral("5000"));
    EXPECT_EQ(Device().FirmwareText, QStringLiteral("NV02004141498000"));
    EXPECT_EQ(Device().DatasetText, QStringLiteral("RUB01"));
    EXPECT_TRUE(WaitPolls(2)) << "polling begins once INIT has ended";
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("POLL_SLAVE_RESET")) == 1; }, 2000));
    // No key, generator, modulus or negotiated number reaches the log.
    for (const QString &line : log.Lines())
        for (const QByteArray &secret : {QByteArray::number(Device().Cryptor.Key), QByteArray::number(Device().Cryptor.Generator),
                                         QByteArray::number(Device().Cryptor.Modulus), QByteArray::number(Device().Cryptor.HostRandom)})
            EXPECT_FALSE(line.contains(QString::fromLatin1(secret))) << line.toStdString();
}

// Without the dispenser role INIT has neither the key exchange nor the three commands for each
// channel: 9 commands instead of 30, and not one of them wrapped.
TEST_F(NV200Rig, AValidatorAloneTalksPlainAndLeavesTheRecyclerAlone)
{
    Up(false);
    const auto init = InitCommands(sim);
    EXPECT_EQ(Codes(init), (QList<int>{0x11, 0x11, 0x05, 0x06, 0x20, 0x0C, 0x05, 0x21, 0x3E}));
    for (const auto &c : init)
        EXPECT_FALSE(c.Encrypted);
    Accept();
    EXPECT_FALSE(sim.PayoutDeviceEnabled());
    // 0x003F has its six lowest bits set, one for each channel, so every value is accepted.
    EXPECT_EQ(sim.Inhibits(), 0x003F);
    sim.InsertNote(3);
    ASSERT_TRUE(WaitUntil([&] { return stacked.size() == 1; }, 5000));
    EXPECT_EQ(stacked, QList<quint16>{100});
    // With no recycler in use the note of 100 goes to the cashbox, which is why the cashbox
    // counter rises here and does not for the same note in the next test.
    EXPECT_EQ(validator->Stat->Count, 1);
    EXPECT_EQ(sim.CountOf(ssp::kDisablePayoutDevice), 0);
}

// Follows one note to the cashbox, one to the recycler and three that go back. The cashbox
// counter, the cassette and the credit are checked apart, because a note can be credited without
// entering the cashbox.
TEST_F(NV200Rig, NotesAreCreditedOnceEachAndNeverWhenTheyGoBack)
{
    Up();
    // This must come before Accept: the cassette makes 100 a recycled value (route 0), while 500
    // has no cassette and goes to the cashbox (route 1).
    dispenser->SetCassetteWithMax(0, 100, 0, 40);
    Accept();
    EXPECT_EQ(sim.Inhibits(), 0x003F);
    EXPECT_EQ(sim.Bezel(), Hex("00ff0001"));
    EXPECT_TRUE(sim.PayoutDeviceEnabled());
    EXPECT_EQ(sim.ChannelByValue(100)->Route, 0);
    EXPECT_EQ(sim.ChannelByValue(500)->Route, 1);

    sim.InsertNote(4);
    ASSERT_TRUE(WaitUntil([&] { return stacked.size() == 1; }, 5000));
    EXPECT_EQ(escrow, QList<quint16>{500}) << "announced before it could reach the cashbox";
    EXPECT_EQ(sim.Cashbox, QList<quint32>{500});
    EXPECT_EQ(validator->Stat->Count, 1);
    EXPECT_EQ(validator->Stat->Sum, 500);

    sim.InsertNote(3);
    ASSERT_TRUE(WaitUntil([&] { return stacked.size() == 2; }, 5000));
    EXPECT_EQ(sim.ChannelByValue(100)->Stored, 1);
    EXPECT_EQ(validator->Stat->Count, 1) << "a note kept for payouts is not in the cashbox";
    EXPECT_EQ(dispenser->GetCassette(0)->Loaded, 1);
    ASSERT_TRUE(WaitQuiet());
    EXPECT_TRUE(sim.PayoutDeviceEnabled()) << "held for the count, then let go";
    EXPECT_EQ(sim.CountOf(ssp::kDisablePayoutDevice), 2) << "taken while the poll that told of the note was still open";

    sim.RejectNote(5);
    ASSERT_TRUE(WaitUntil([&] { return returned.size() == 1; }, 5000));
    sim.FraudNote(3);
    ASSERT_TRUE(WaitUntil([&] { return returned.size() == 2; }, 5000));
    EXPECT_EQ(Device().LastEvent, ssp::evFraudAttempt);
    // A jam alone returns nothing. The third return is expected only after ClearJam, so the state
    // is awaited first to be sure that the jam was seen.
    sim.JamNote(2);
    ASSERT_TRUE(WaitUntil([&] { return validator->GetState() == ssp::evSafeNoteJam; }, 5000));
    sim.ClearJam();
    ASSERT_TRUE(WaitUntil([&] { return returned.size() == 3; }, 5000));
    // Three more polls give a doubled credit or return the time to show up before the lists are
    // compared.
    EXPECT_TRUE(WaitPolls(3));
    EXPECT_EQ(stacked, (QList<quint16>{500, 100}));
    // Five notes were announced and each ended once: 500 and 100 stacked, 1000, 100 and 50
    // returned, 2 + 3 = 5.
    EXPECT_EQ(escrow, (QList<quint16>{500, 100, 1000, 100, 50}));
    EXPECT_EQ(returned, (QList<quint16>{1000, 100, 50}));
    EXPECT_EQ(validator->Stat->Count, 1);
}

// The escrow handler is the place where the office stores the note. If it throws, the note must
// leave the device again, without a credit and without a return being reported.
TEST_F(NV200Rig, ANoteWhoseEscrowCannotBeStoredGoesBack)
{
    Up();
    Accept();
    // Takes the place of the rig's handler, so it has to record the note itself. It throws for 500
    // alone, which leaves 100 to show that acceptance goes on afterwards.
    validator->OnBillEscrow = [this](quint16 n) {
        escrow << n;
        if (n == 500)
            throw EBillValidator(QStringLiteral("disk full"));
    };
    sim.InsertNote(4);
    ASSERT_TRUE(WaitUntil([&] { return sim.CountOf(ssp::kRejectNote) == 1; }, 5000));
    // The reject command has been sent by now; these polls leave time for a wrong credit or return
    // to arrive.
    EXPECT_TRUE(WaitPolls(4));
    EXPECT_TRUE(sim.Cashbox.isEmpty());
    EXPECT_TRUE(stacked.isEmpty());
    EXPECT_TRUE(returned.isEmpty()) << "nothing was stored, nothing to take back";
    sim.InsertNote(3);
    ASSERT_TRUE(WaitUntil([&] { return stacked.size() == 1; }, 5000));
    EXPECT_EQ(stacked, QList<quint16>{100});
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("не сохранена (disk full) и возвращается")) == 1; }, 2000));
}

// Progress is stored before the payout command goes out, and a failure to store must hold the
// command back. Otherwise money could leave the device with no record of it.
TEST_F(NV200Rig, APayoutThatCannotBeStoredIsNotSent)
{
    sim.Fill(500, 2);
    Up();
    int calls = 0;
    dispenser->OnPayoutProgress = [&](TCustomDispenser *, qint32 sent, qint32 confirmed) {
        // Recorded before the throw, so the list also holds the announcement that failed. Only the
        // first call throws, which lets the later correction to 0/0 through.
        progress << std::pair<qint32, qint32>{sent, confirmed};
        if (++calls == 1)
            throw EDispenser(QStringLiteral("disk full"));
    };
    // A result of 0 means that the request was taken, not that it was paid. The failure comes
    // later, through the dispensed amount of 0 and the error pair of command and code.
    ASSERT_EQ(dispenser->Dispense(1000), 0);
    ASSERT_TRUE(WaitUntil([&] { return !dispensed.isEmpty(); }, 10000));
    EXPECT_EQ(dispensed, QList<qint32>{0});
    EXPECT_EQ(errors, (QList<std::pair<int, int>>{{0x46, peNotStored}}));
    EXPECT_EQ(sim.CountOf(ssp::kPayoutByDenomination), 0);
    EXPECT_EQ(sim.PaidOut(), 0u);
    EXPECT_EQ(progress.last(), (std::pair<qint32, qint32>{0, 0})) << "taken back";
}

namespace {
/// A note held for reading when the program starts, or one already credited.
class NV200StartCheck : public NV200Rig, public ::testing::WithParamInterface<bool> {};
} // namespace

TEST_P(NV200StartCheck, ANoteLeftOnItsWayIsSentBackOrBookedWithoutAFreshEscrow)
{
    const bool credited = GetParam();
    {
        // Placed before Up, so that the start finds the note inside. No escrow may follow for it,
        // as that would announce the same note twice.
        sim.NoteLeftInside(4, credited);
        Up();
        EXPECT_TRUE(escrow.isEmpty()) << "the run before announced it";
        if (credited) {
            EXPECT_EQ(stacked, QList<quint16>{500});
            EXPECT_TRUE(returned.isEmpty());
        } else {
            EXPECT_EQ(sim.CountOf(ssp::kRejectNote), 1);
            EXPECT_EQ(returned, QList<quint16>{500});
            EXPECT_TRUE(stacked.isEmpty());
        }
        EXPECT_EQ(identified, 1) << "identified once the device holds nothing";
        // After the check notes are announced again.
        Accept();
        // Escrow was empty until now, so a size of 1 proves that the suppression ended with the
        // start and does not swallow the next customer's note.
        sim.InsertNote(3);
        ASSERT_TRUE(WaitUntil([&] { return escrow.size() == 1; }, 5000));
    }
}

// Bool() gives false and true, so the test runs once as "held" and once as "credited".
INSTANTIATE_TEST_SUITE_P(Notes, NV200StartCheck, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "credited" : "held"); });

// Feeds one malformed reply to each of four queries and then compares the stored values with those
// read at the first start.
TEST_F(NV200Rig, RepliesOfTheWrongLengthAreLoggedAndChangeNothing)
{
    sim.Fill(100, 4);
    Up();
    const int before = Device().Setup.Channels[2].Level;
    ASSERT_EQ(before, 4);
    // The reply carries a 9 where the true level is 4, so taking it over would show in the level
    // check at the end.
    sim.NextReplyData[ssp::kGetDenominationLevel] = Hex("090000");
    sim.NextReplyData[ssp::kGetDenominationRoute] = Hex("02");
    // The reply names 3 channels but has 13 of the 43 bytes they need. The channel list must stay
    // at 6, not shrink to 3 or be filled from beyond the data.
    sim.NextReplyData[ssp::kSetupRequest] = Hex("06303431325255420100000300");
    sim.NextReplyData[ssp::kGetSerialNumber] = Hex("8813");
    // Both programs are queued and run in turn. The second identification marks the end of the
    // second INIT, when all four replies have been used.
    Device().RunProgram(TNV200Device::prGetInfo);
    Device().RunProgram(TNV200Device::prInit);
    ASSERT_TRUE(WaitUntil([&] { return identified == 2 && WaitQuiet(0); }, 20000));
    for (const char *line : {"Level reply of 3 bytes, 2 expected", "Route reply 2 is neither payout nor cashbox",
                             "Setup reply refused: 13 bytes for 3 channels, 43 needed",
                             "Serial number reply of 2 bytes, 4 expected"})
        EXPECT_TRUE(WaitUntil([&] { return log.Count(QString::fromLatin1(line)) == 1; }, 2000)) << line;
    EXPECT_EQ(Device().Setup.Channels.size(), 6u);
    EXPECT_EQ(Device().Setup.Channels[2].Level, 4);
    EXPECT_EQ(Device().SerialNumber, 5000u);
}

// The office's handler throws in the middle of PAYOUT. The exception must reach the receiver once,
// the program must still report its end, and the queue must stay usable.
TEST_F(NV200Rig, AProgramThatRaisesStillEndsWithItsDone)
{
    sim.Fill(500, 1);
    Up();
    QStringList heard;
    SetExceptionReceiver([&](const QString &where, const QString &what) { heard << where + "|" + what; });
    QList<quint16> done;
    // The handler already set is kept and called from the new one, so the adapter still learns
    // that its program ended while the test notes the order.
    auto own = Device().OnDispenserProgramDone;
    Device().OnDispenserProgramDone = [&](TNV200Device *d, quint16 program) {
        done << program;
        own(d, program);
    };
    dispenser->OnDispensed = [](TCustomDispenser *, qint32) { throw EDispenser(QStringLiteral("screen gone")); };
    // A refused payout pays nothing but still reports its dispensed amount, which is the quickest
    // way into the throwing handler.
    sim.RefusePayout = 2;
    ASSERT_EQ(dispenser->Dispense(500), 0);
    ASSERT_TRUE(WaitUntil([&] { return done.contains(TNV200Device::prPayout) && !heard.isEmpty(); }, 10000));
    EXPECT_EQ(heard, QStringList{QStringLiteral("Device queue|EDispenser: screen gone")});
    EXPECT_EQ(Device().Running(), 0);
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[NV200 Device] Program PAYOUT failed")) == 1; }, 2000));
    // The queue goes on with the next program.
    Device().RunProgram(TNV200Device::prGetInfo);
    ASSERT_TRUE(WaitUntil([&] { return done.contains(TNV200Device::prGetInfo); }, 10000));
    // The receiver holds the local list by reference, so it has to go before the list does.
    SetExceptionReceiver({});
}

// Loading takes notes for stock, not from a customer: the cassette count rises while credit,
// escrow and the cashbox counter stay untouched.
TEST_F(NV200Rig, LoadingFillsTheRecyclerAndCreditsNobody)
{
    Up();
    // With room for only 2 notes, the two inserted below fill the cassette exactly and bring about
    // the change of route.
    dispenser->SetCassetteWithMax(0, 100, 0, 2);
    dispenser->StartLoading();
    ASSERT_TRUE(WaitUntil([&] { return sim.Bezel() == Hex("00ffff01") && WaitQuiet(0); }, 10000));
    // Bit 2 is channel 3, the channel of 100: 1 << (3 - 1) = 0x0004. Normal acceptance has 0x003F.
    EXPECT_EQ(sim.Inhibits(), 0x0004) << "only the recycled value";
    EXPECT_TRUE(validator->GetEnabled());
    sim.InsertNote(3);
    sim.InsertNote(3);
    ASSERT_TRUE(WaitUntil([&] { return dispenser->GetCassette(0)->Loaded == 2; }, 8000));
    EXPECT_TRUE(stacked.isEmpty());
    EXPECT_TRUE(escrow.isEmpty());
    EXPECT_EQ(validator->Stat->Count, 0);
    // The cassette is full: the value goes to the cashbox from now on.
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(sim.ChannelByValue(100)->Route, 1);
    dispenser->StopLoading();
    ASSERT_TRUE(WaitUntil([&] { return sim.Bezel() == Hex("00ff0001"); }, 10000));
}

TEST_F(NV200Rig, CashboxRemovedAndReplaced)
{
    Up();
    Accept();
    sim.RemoveCashbox();
    ASSERT_TRUE(WaitUntil([&] { return validator->GetCassetteRemoved(); }, 3000));
    // The removal must hold as a state over later polls, not just for the one that brought the
    // event.
    EXPECT_TRUE(WaitPolls(3));
    EXPECT_TRUE(validator->GetCassetteRemoved()) << "it stays out until it is back";
    // A note offered while the cashbox is out must not be credited, even after four more polls.
    sim.InsertNote(3);
    EXPECT_TRUE(WaitPolls(4));
    EXPECT_TRUE(stacked.isEmpty());
    sim.ReplaceCashbox();
    ASSERT_TRUE(WaitUntil([&] { return !validator->GetCassetteRemoved(); }, 3000));
    EXPECT_EQ(validator->GetState(), ssp::evCashboxReplaced);
}

// Puts one fault at a time on a running link and compares what the simulator took with the last
// command before the fault. A repeat must be the same packet, with flag and count unchanged; only
// a new command moves them on.
TEST_F(NV200Rig, RepeatsKeepTheirFlagAndCountAndANewKeyCountsAfresh)
{
    Up();
    ASSERT_TRUE(WaitPolls(2));
    struct {
        const char *name;
        // A pointer to the simulator's counter for that fault, so that one loop can set each of
        // them to 1, for a single exchange.
        int TNV200Simulator::*fault;
    } faults[] = {
        {"answer lost", &TNV200Simulator::LoseReplies},
        {"command lost", &TNV200Simulator::LoseCommands},
        {"bad CRC", &TNV200Simulator::BadCrcReplies},
        {"the other flag", &TNV200Simulator::OtherSeqReplies},
    };
    for (const auto &f : faults) {
        const int from = int(sim.Commands.size());
        sim.*f.fault = 1;
        // The command goes out again after the answer time-out, then the next one follows.
        ASSERT_TRUE(WaitUntil([&] { return Taken(sim, from).size() >= 3; }, 15000)) << f.name;
        // There is always a command before the fault, because two polls were awaited above.
        const TNV200Simulator::TCommand before = sim.Commands[from - 1];
        const QList<TNV200Simulator::TCommand> all = sim.Commands.mid(from);
        // A device that took it answers the repeat from memory; one that never got it takes the repeat as new.
        const bool deviceSawIt = f.fault != &TNV200Simulator::LoseCommands;
        // With an answer lost the list is command, repeat, next command, so the next is index 2.
        // With the command lost the first sending never arrived: index 0 is already the second
        // sending, and the next command is index 1.
        const int next = deviceSawIt ? 2 : 1;
        ASSERT_GT(all.size(), next) << f.name;
        EXPECT_TRUE(all[0].Encrypted) << f.name;
        EXPECT_FALSE(all[0].Repeat) << f.name;
        EXPECT_EQ(all[0].Seq, !before.Seq) << f.name;
        EXPECT_EQ(all[0].Count, before.Count + 1) << f.name;
        if (deviceSawIt) {
            EXPECT_TRUE(all[1].Repeat) << f.name;
            EXPECT_EQ(all[1].Seq, all[0].Seq) << f.name;
            EXPECT_EQ(all[1].Count, all[0].Count) << f.name;
        }
        EXPECT_FALSE(all[next].Repeat) << f.name;
        // Two new commands change the flag twice, which brings it back to the value before the
        // fault, while the count has gone up by 2.
        EXPECT_EQ(all[next].Seq, before.Seq) << f.name;
        EXPECT_EQ(all[next].Count, before.Count + 2) << f.name;
        EXPECT_EQ(sim.RefusedPackets, 0) << f.name;
    }
    // Each of the four faults costs at least one repeat of the poll, hence 4 or more. The wrong
    // flag occurs in one case only, hence exactly 1 in the next check.
    EXPECT_GE(log.Count(QStringLiteral("[SSP] No answer to command $07, sent again")), 4);
    EXPECT_EQ(log.Count(QStringLiteral("for another sequence flag than command $07, ignored")), 1);
    EXPECT_GE(log.Count(QStringLiteral("UnpackMessage Error")), 1);

    // The port closes and opens again: INIT, a new key, the count from 0.
    Device().Close();
    ASSERT_TRUE(WaitUntil([&] { return !Device().IsOpen(); }, 3000));
    PumpFor(100);
    // Taken after the port has closed and pending events have run, so that no late poll falls into
    // the second start.
    const int from = int(sim.Commands.size());
    sim.PowerUp();
    validator->Open();
    ASSERT_TRUE(WaitUntil([&] { return identified == 2 && Device().Running() == 0; }, 20000));
    const auto again = Taken(sim, from);
    ASSERT_GE(again.size(), 6);
    EXPECT_EQ(Codes(again.mid(0, 4)), (QList<int>{0x11, 0x4A, 0x4B, 0x4C}));
    // The first four commands and the one after them are plain, so index 5 is the first wrapped
    // one. Its count of 0 shows that the count restarted with the new key.
    EXPECT_TRUE(again[5].Encrypted);
    EXPECT_EQ(again[5].Count, 0u);
    EXPECT_EQ(sim.RefusedPackets, 0);
}

// INIT is asked for while a poll has no answer yet. It must let that exchange finish, repeat
// included, before it sends its own first command.
TEST_F(NV200Rig, InitWaitsForTheExchangeStillOutstanding)
{
    Up();
    ASSERT_TRUE(WaitPolls(1));
    sim.LoseReplies = 1;
    const int from = int(sim.Commands.size());
    ASSERT_TRUE(WaitUntil([&] { return sim.Commands.size() > from; }, 3000));
    // Guards the test itself: if the poll were already answered, INIT would have nothing to wait
    // for and the checks below would prove nothing.
    ASSERT_TRUE(Device().Busy()) << "the poll waits for its answer";
    Device().RunProgram(TNV200Device::prInit);
    ASSERT_TRUE(WaitUntil([&] { return identified == 2 && WaitQuiet(0); }, 30000));
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("ProgramInit waits for the outstanding exchange")) == 1; }, 2000));
    // The poll got its answer through its repeat before INIT's first command went out.
    const QList<TNV200Simulator::TCommand> after = sim.Commands.mid(from);
    ASSERT_GE(after.size(), 3);
    EXPECT_EQ(after[0].Command, ssp::kPoll);
    EXPECT_TRUE(after[1].Repeat);
    EXPECT_EQ(after[2].Command, ssp::kSync);
    EXPECT_EQ(sim.RefusedPackets, 0);
}

// One command, one repeat, then INIT gives up. Afterwards both roles must refuse work: the
// dispenser answers that it is not ready, and enabling the validator has no effect.
TEST_F(NV200Rig, ASilentDeviceIsNeverIdentified)
{
    sim.Silent = true;
    Make();
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("The device does not answer; INIT stopped")) == 1; }, 15000));
    EXPECT_EQ(log.Count(QStringLiteral("[SSP] No answer to command $11, sent again")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("[SSP] Command $11 got no answer")), 1);
    PumpFor(300);
    EXPECT_EQ(identified, 0);
    EXPECT_FALSE(Device().Initialised());
    int amount = 100;
    EXPECT_EQ(dispenser->CanDispense(amount), cdNotReady);
    validator->SetEnabled(true);
    EXPECT_FALSE(validator->GetEnabled());
}

// The amount is passed by reference and lowered to what can be paid. The stock is 2 * 500 + 3 *
// 100 = 1300, so 1500 becomes 1300 and 250 becomes 200.
TEST_F(NV200Rig, CanDispenseLowersTheAmountToWhatTheStoredNotesPay)
{
    sim.Fill(500, 2);
    sim.Fill(100, 3);
    Up();
    const struct {
        int amount;
        int result;
        int lowered;
    } cases[] = {{1500, cdPossible, 1300}, {50, cdPossible, 0}, {1300, cdPossible, 1300}, {250, cdPossible, 200}};
    for (const auto &c : cases) {
        int amount = c.amount;
        EXPECT_EQ(dispenser->CanDispense(amount), c.result) << c.amount;
        EXPECT_EQ(amount, c.lowered) << c.amount;
    }
    EXPECT_EQ(dispenser->GetMinNominal(), 100);
    dispenser->Block();
    int amount = 100;
    EXPECT_EQ(dispenser->CanDispense(amount), cdBlocked) << "as Dispense answers";
}

// An empty recycler has a result of its own, unlike an amount that is merely too small for the
// stored notes.
TEST_F(NV200Rig, NothingStoredMeansNotEnoughNotes)
{
    Up();
    int amount = 100;
    EXPECT_EQ(dispenser->CanDispense(amount), cdNotEnoughNotes);
}

namespace {

// One way for a payout of 800 to end. In stopAfter and jamAfter, -1 means that the fault does not
// occur, and otherwise the number counts notes paid; refuse is 0 when the device accepts.
struct PayoutCase {
    const char *name;
    int stopAfter;
    int jamAfter;
    quint8 refuse;
    qint32 paid;
    int error; ///< -1: none
};

// GoogleTest finds this by the argument's type and prints the case name instead of the raw bytes
// of the struct. It has to stay in the same namespace as PayoutCase.
void PrintTo(const PayoutCase &c, std::ostream *os) { *os << c.name; }

class NV200Payouts : public NV200Rig, public ::testing::WithParamInterface<PayoutCase> {};

} // namespace

TEST_P(NV200Payouts, EachEndsInOneDispensedWithWhatTheDevicePaid)
{
    const PayoutCase c = GetParam();
    sim.Fill(500, 1);
    sim.Fill(100, 3);
    Make();
    dispenser->SetCassetteWithMax(0, 100, 0, 40);
    dispenser->SetCassetteWithMax(1, 500, 0, 40);
    ASSERT_TRUE(WaitUntil([&] { return identified == 1 && Device().Running() == 0; }, 20000));
    // Set only after the start has finished, just before the payout that they are meant for.
    sim.StopPayoutAfter = c.stopAfter;
    sim.JamPayoutAfter = c.jamAfter;
    sim.RefusePayout = c.refuse;
    int amount = 800;
    ASSERT_EQ(dispenser->CanDispense(amount), cdPossible);
    ASSERT_EQ(amount, 800);
    ASSERT_EQ(dispenser->Dispense(800), 0);
    // 800 is split as 1 * 500 + 3 * 100, which needs every note in stock.
    EXPECT_EQ(dispenser->GetCassette(1)->Requested, 1);
    EXPECT_EQ(dispenser->GetCassette(0)->Requested, 3);
    ASSERT_TRUE(WaitUntil([&] { return !dispensed.isEmpty() && WaitQuiet(0); }, 20000));
    // Leaves time for a second dispensed report, which would make the list below too long.
    PumpFor(300);
    EXPECT_EQ(dispensed, QList<qint32>{c.paid});
    EXPECT_EQ(qint32(sim.PaidOut()), c.paid);
    if (c.error < 0) {
        EXPECT_TRUE(errors.isEmpty());
    } else {
        EXPECT_EQ(errors, (QList<std::pair<int, int>>{{0x46, c.error}}));
    }
    // The request is announced before it goes out, and what the device confirms as it is read.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), (std::pair<qint32, qint32>{800, 0}));
    // How it ended is the device's word: nothing more is on its way.
    EXPECT_EQ(progress.last(), (std::pair<qint32, qint32>{c.paid, c.paid}));
    // The 500 leaves first, so any payment of 500 or more includes it. For 600 this gives 1 note
    // of 500 and (600 - 500) / 100 = 1 of 100; for 500 it gives 1 and 0.
    const int paid500 = c.paid >= 500 ? 1 : 0;
    EXPECT_EQ(dispenser->GetCassette(1)->Dispensed, paid500);
    EXPECT_EQ(dispenser->GetCassette(0)->Dispensed, (c.paid - 500 * paid500) / 100);
    EXPECT_EQ(sim.CountOf(ssp::kPayoutByDenomination), 1);
}

// Notes leave as 500, 100, 100, 100. Stopping after 2 therefore pays 600, and a jam after 1 pays
// 500.
INSTANTIATE_TEST_SUITE_P(Ends, NV200Payouts,
                         ::testing::Values(PayoutCase{"complete", -1, -1, 0, 800, -1},
                                           PayoutCase{"stops_short", 2, -1, 0, 600, peStopped},
                                           PayoutCase{"jams", -1, 1, 0, 500, peJammed},
                                           PayoutCase{"refused", -1, -1, 1, 0, peNotEnoughValue}),
                         [](const auto &info) { return std::string(info.param.name); });

// The simulator pays 1000 but never says so. The reported amount is 0, and progress stays at 1000
// sent and 0 confirmed instead of being evened out as after an ending the device reported.
TEST_F(NV200Rig, APayoutTheDeviceNeverReportsEndsAtItsTimeLimit)
{
    sim.Fill(500, 2);
    Up();
    Device().PayoutBaseMs = 1500;
    Device().PayoutPerNoteMs = 0;
    sim.MutePayout = true;
    ASSERT_EQ(dispenser->Dispense(1000), 0);
    ASSERT_TRUE(WaitUntil([&] { return !dispensed.isEmpty(); }, 10000));
    // Nothing confirmed is paid; what was asked stays with the office as uncertain.
    EXPECT_EQ(dispensed, QList<qint32>{0});
    EXPECT_EQ(errors, (QList<std::pair<int, int>>{{0x46, peTimeLimit}}));
    EXPECT_EQ(progress.last(), (std::pair<qint32, qint32>{1000, 0}));
    EXPECT_EQ(sim.PaidOut(), 1000u);
}

TEST_F(NV200Rig, APayoutStopsWhenThePortCloses)
{
    sim.Fill(100, 10);
    // Ten notes at 400 ms each take about 4 seconds, so the port closes well before the last one.
    sim.NoteMs = 400;
    Up();
    // The payout program waits inside the event loop: the port is pulled from an event of its own.
    bool pulled = false;
    dispenser->OnPayoutProgress = [&](TCustomDispenser *, qint32 sent, qint32 confirmed) {
        progress << std::pair<qint32, qint32>{sent, confirmed};
        // Progress is reported many times, so the flag makes sure that the port is closed only
        // once, after at least one confirmed note.
        if (confirmed >= 100 && !pulled) {
            pulled = true;
            QTimer::singleShot(0, &sim, [&] { Device().Close(); });
        }
    };
    ASSERT_EQ(dispenser->Dispense(1000), 0);
    ASSERT_TRUE(WaitUntil([&] { return !dispensed.isEmpty(); }, 10000));
    EXPECT_EQ(dispensed.size(), 1);
    // How many notes are confirmed before the close takes effect depends on timing, so a range is
    // checked: at least one note, but not all ten.
    EXPECT_GE(dispensed[0], 100);
    EXPECT_LT(dispensed[0], 1000);
    EXPECT_EQ(errors, (QList<std::pair<int, int>>{{0x46, pePortClosed}}));
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("Program PAYOUT started")) == 1 &&
                                       log.Count(QStringLiteral("[SSP] Complete execute program PAYOUT")) == 1; }, 3000));
}

// Emptying moves stored notes to the cashbox: the cashbox counter rises, the cassettes fall to 0
// and are saved, and no customer is credited.
TEST_F(NV200Rig, EmptyCountsEveryNoteIntoTheCashboxAndSavesTheCassettes)
{
    sim.Fill(100, 3);
    sim.Fill(500, 2);
    sim.NoteMs = 20; // several notes between two polls
    Make();
    dispenser->SetCassetteWithMax(0, 100, 0, 40);
    dispenser->SetCassetteWithMax(1, 500, 0, 40);
    ASSERT_TRUE(WaitUntil([&] { return identified == 1 && WaitQuiet(0); }, 20000));
    ASSERT_EQ(dispenser->GetCassette(0)->GetAvailable(), 3);
    dispenser->Empty();
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[SSP] Complete execute program EMPTY")) == 1; }, 20000));
    ASSERT_TRUE(WaitQuiet());
    PumpFor(300);
    EXPECT_EQ(sim.StoredNotes(), 0);
    // 3 notes of 100 and 2 of 500 make 5 notes and 3 * 100 + 2 * 500 = 1300.
    EXPECT_EQ(validator->Stat->Count, 5) << "each note counted once, also when several moved between polls";
    EXPECT_EQ(validator->Stat->Sum, 1300);
    EXPECT_TRUE(stacked.isEmpty()) << "moved notes credit nobody";
    EXPECT_EQ(dispenser->GetCassette(0)->GetAvailable(), 0);
    EXPECT_EQ(dispenser->GetCassette(1)->GetAvailable(), 0);
    ASSERT_FALSE(storage->Saves.empty());
    EXPECT_EQ(storage->Saves.back()[0].Loaded, 0) << "the reset is saved";
    EXPECT_EQ(storage->Saves.back()[1].Loaded, 0);
    // Emptying resets the count but keeps the cassette's value.
    EXPECT_EQ(storage->Saves.back()[1].Nominal, 500);
}

// Notes of the old value must be out before a cassette is given a new one, or they would be
// counted at the wrong value.
TEST_F(NV200Rig, ChangingACassettesValueEmptiesItFirst)
{
    sim.Fill(100, 2);
    Make();
    dispenser->SetCassetteWithMax(0, 100, 0, 40);
    ASSERT_TRUE(WaitUntil([&] { return identified == 1 && WaitQuiet(0); }, 20000));
    // Cassette 1 holds nothing, so giving it a value starts no EMPTY. Cassette 0 holds 2 notes of
    // 100 and accounts for the single one expected below.
    dispenser->SetCassette(1, 500, 0);
    dispenser->SetCassette(0, 1000, 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[SSP] Complete execute program EMPTY")) == 1; }, 20000));
    EXPECT_EQ(log.Count(QStringLiteral("Call execute program EMPTY")), 1) << "only the cassette that held notes";
    EXPECT_EQ(dispenser->GetCassette(0)->Nominal, 1000);
}
