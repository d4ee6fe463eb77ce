#pragma once
// The cashbox counter kept in the local database instead of billstat.bin.
#include "DeviceInterfaces.h"

#include <memory>

class TDataBaseMan;

class TBillDBStat : public TBillStat {
public:
    /// Keeps the manager (not owned); nothing is loaded yet (see Create).
    explicit TBillDBStat(TDataBaseMan *db);
    /// A counter on the database, loaded.
    static std::unique_ptr<TBillDBStat> Create(TDataBaseMan *db);

    /// The stored counter; without a readable row 0 notes, 0 money, capacity 200, no limit.
    void Load() override;
    /// Up to three tries; a counter that still cannot be written is dropped
    /// (never raises for the database: the validator keeps running on it).
    void Save() override;

private:
    TDataBaseMan *m_db;
};
