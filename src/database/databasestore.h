#pragma once

#include "database/jsonvalue.h"
#include "database/storemerge.h"

#include <QString>

#include <functional>
#include <memory>

// Keeps the connection database on disk: SvrDB.json in AppDir, plain
// (UTF-8 with byte-order mark) or enciphered (one line of hex digits),
// and takes over the older list files SvrList.json / SvrList.ini once.
//
// SaveData replaces the file atomically (new file, flush, rename) with
// mode 0600, so a crash or a full disk never leaves a truncated database.
// A symbolic link SvrDB.json is written through: its target is replaced.
//
// A file that cannot be read (permissions, input/output errors) stops the
// load with the system's reason and is left untouched; only a file whose
// content is no database is set aside.
class DatabaseStore {
public:
    static constexpr const char *DataFileName = "SvrDB.json";
    static constexpr const char *ListJsonFileName = "SvrList.json";
    static constexpr const char *ListIniFileName = "SvrList.ini";
    static constexpr const char *ConnectionsKey = "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}";
    static constexpr const char *IdCardsKey = "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}";
    static constexpr const char *ImportFolderKey = "{4822C5A2-4A27-477E-882D-A1801C285057}";

    // appDir: the directory that holds SvrDB.json; a trailing separator is added.
    explicit DatabaseStore(const QString &appDir);

    const QString &AppDir() const { return m_appDir; }
    QString DataFilePath() const;
    // The file that saves replace: SvrDB.json, or where its symbolic links
    // finally lead (that file need not exist yet).
    QString TargetFilePath() const;

    // The document; null until LoadData made it.
    JsonValue *FQJson() const { return m_document.get(); }

    // True while LoadData runs: unforced saves write nothing.
    bool FLoad = false;

    // The start-up load: sets FLoad, runs LoadData and then buildTree (the
    // tree building that must happen while FLoad is still set), clears FLoad.
    // Errors propagate. When the stored database could not be loaded FQJson
    // is null; after that (repairs, the tree) it keeps what was loaded.
    void Load(const std::function<void(JsonValue &document)> &buildTree = {});

    // Throws TarvixError when SvrDB.json cannot be read; FQJson is then null
    // and saves stay blocked until a later load succeeds.
    void LoadData();
    // Reads SvrDB.json in either stored form into doc. An empty or blank
    // file leaves doc as it is; anything else that is neither form throws.
    // A text that starts with "{" or "[" is JSON or nothing: its syntax
    // error (with line and column) is the error.
    void LoadDataFile(JsonValue &doc) const;
    // The same for the bytes of such a file.
    static void LoadDataBytes(JsonValue &doc, const QByteArray &bytes);
    // Writes doc as SvrDB.json; skipped while FLoad is set unless forced.
    void SaveData(JsonValue &doc, bool force);
    // Writes FQJson; throws TarvixError when nothing was loaded.
    void SaveData(bool force = false);

    // Set when SvrDB.json was unreadable at start-up and was set aside: the
    // message for the user, naming the file it was kept as. Load throws it too.
    const QString &StartUpWarning() const { return m_startUpWarning; }

    // Another writer changed SvrDB.json since this store last read or wrote
    // it: under the store lock, its changes are brought into FQJson (by key,
    // ours kept where both changed) and, when FQJson has changes of its own,
    // the result is saved. Returns whether FQJson changed. SaveData does the
    // same before it writes, so no save overwrites another writer's change.
    bool ReloadIfChangedOnDisk();
    // Called after outside changes were brought into FQJson (the tree must be
    // rebuilt); bothChanged names the items whose change of ours was kept
    // over theirs.
    std::function<void(const QStringList &bothChanged)> OnOutsideChange;

    // The bytes SaveData would write for doc.
    static QByteArray StoredForm(const JsonValue &doc);
    // A section item: "key", "type", "title" and an empty "data".
    static std::unique_ptr<JsonValue> MakeSection(const char *key, int type, const QString &title);
    // The document of a first start without older files.
    static std::unique_ptr<JsonValue> NewDocument();
    // Writes bytes to path atomically with mode 0600, through symbolic links;
    // throws TarvixError.
    static void WriteFileAtomically(const QString &path, const QByteArray &bytes);

    // Part of the legacy import, run by LoadData.
    void LoadLegacyIni();
    void ConvertLegacyList();
    JsonValue *FindListGroup(const QString &name) const;

private:
    void removeStaleTemporaryFiles() const;
    void loadExistingDataFile(const QByteArray &bytes);
    void setAsideUnreadableFile(const QString &reason);
    void loadListJson();
    void makeFirstStartDocument();
    void repairSectionOrder();
    // Members that older files lack are added with their default and saved
    // at once; server items are never touched, their options default to the
    // global ones.
    void addMissingPublicInteger(const QString &name);
    void addMissingPublicBoolean(const QString &name, bool value);
    void repairSectionTitles();

    // Under the store lock: brings outside changes into FQJson when the file
    // is no longer what this store last read or wrote.
    bool mergeOutsideChanges(MergeResult &result);
    void rememberDiskState(const QByteArray &bytes);

    QString m_appDir;
    std::unique_ptr<JsonValue> m_document;
    // The file as this store last read or wrote it.
    FileStamp m_diskStamp;
    QByteArray m_diskBytes;
    // Items another writer deleted; tree nodes may point at them until the
    // tree is rebuilt, sessions for as long as they run.
    std::vector<std::unique_ptr<JsonValue>> m_removedByOthers;
    // Set when SvrDB.json could not be read nor set aside: saving would destroy it.
    QString m_saveBlockedReason;
    // Set when SvrDB.json was unreadable and a fresh document was started.
    QString m_startUpWarning;
};

// Adds the public parameters of the given names, all false, in order.
void AddFalseMembers(JsonValue &object, std::initializer_list<const char *> names);
