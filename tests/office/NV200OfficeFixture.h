#pragma once
// The office with the NV200 and its Smart Payout as both its validator and
// its dispenser: one simulator on one pseudo-terminal, chosen by name in the
// INI file, and the test server answering pay orders as PayoutTest does.
#include "NV200Simulator.h"
#include "PayoutFixture.h"

class NV200OfficeTest : public PayoutTest {
protected:
    static constexpr int kNV200Port = 5;

    void SetUp() override;
    /// TERVANE_SHOW_LOG set: the day log of a failed test goes to stderr.
    void TearDown() override;
    /// The INI file naming "NV200" and "SmartPayout" on the simulator's port.
    void WriteNV200Ini();
    /// Started with the recycler's value slots set, connected, the terminal logged in and the
    /// device through its INIT.
    void BringUpNV200();
    /// Both value slots of the recycler (100 and 500), 40 notes each.
    void SetUpCassettes();

    TNV200Simulator nv;
};
