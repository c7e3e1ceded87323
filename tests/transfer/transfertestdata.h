#pragma once

#include "database/databasestore.h"
#include "database/jsonvalue.h"

#include <QString>

#include <memory>

// Small databases for the transfer tests. Keys are short, readable texts
// ("{A}", "{S1}") so that expectations can name them.
namespace transfertest {

// A database: folder "{A}" (servers "{S1}", "{S2}"), an ungrouped server
// "{U}", ID card "{C1}", and all six switches true. Titles hold Chinese and
// a character outside the ANSI code page.
std::unique_ptr<JsonValue> TargetDatabase();

std::unique_ptr<JsonValue> Parse(const QString &json);

// Writes document as dir's SvrDB.json and returns a store loaded from it.
std::unique_ptr<DatabaseStore> StoreWith(const QString &dir, const JsonValue &document);

QByteArray ReadFile(const QString &path);
void WriteFile(const QString &path, const QByteArray &bytes);
int FileMode(const QString &path);

// The keys of a list's items, in order.
QStringList KeysOf(const JsonValue *list);

} // namespace transfertest
