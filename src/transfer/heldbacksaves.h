#pragma once

#include "database/databasestore.h"

// While nodes are added the tree's own saves are held back (as during the
// start-up building); the command then writes the database once.
class HeldBackSaves {
public:
    explicit HeldBackSaves(DatabaseStore &store) : m_store(store), m_previous(store.FLoad) { m_store.FLoad = true; }
    ~HeldBackSaves() { m_store.FLoad = m_previous; }
    HeldBackSaves(const HeldBackSaves &) = delete;
    HeldBackSaves &operator=(const HeldBackSaves &) = delete;

private:
    DatabaseStore &m_store;
    bool m_previous;
};
