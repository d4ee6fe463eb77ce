#pragma once
// The cassette counters of a dispenser kept in the local database.
#include "DeviceInterfaces.h"

class TDataBaseMan;

class TDispStatStorageDB : public TDispenserStatStorage {
public:
    /// Keeps the manager (not owned); the owner dispenser is linked when the factory makes it.
    explicit TDispStatStorageDB(TDataBaseMan *db, TCustomDispenser *dispenser = nullptr);

    /// Each cassette from its row. A cassette whose row cannot be read (several
    /// rows, a database error, a value beyond its 16-bit counter) keeps its counters.
    void Load() override;
    /// Each cassette into its row; a cassette that cannot be written is logged and skipped.
    void Save() override;

private:
    void CheckManager() const;
    TDataBaseMan *m_db;
};
