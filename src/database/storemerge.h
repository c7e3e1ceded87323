#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <sys/types.h>
#include <vector>

class JsonValue;

// What identifies one version of a file on disk without reading it. A save
// by rename gives a new inode; a write in place changes size or times.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FileStamp Of(const QString &path);
    bool operator==(const FileStamp &other) const = default;
};

struct MergeResult {
    // Titles of the items that both sides changed; ours was kept.
    QStringList bothChanged;
    bool oursChanged = false;
    bool theirsChanged = false;
};

// Brings the changes another process made (base -> theirs) into ours, in
// place, so that items ours keeps stay the same objects (tree nodes and
// sessions point at them). Items are matched by "key" below the top-level
// sections and their "data" lists; other top-level members by name. An
// item changed on both sides keeps our version: ours is the later save.
// Items that theirs deleted are taken out of ours and handed to removed,
// since nodes may still point at them.
MergeResult MergeOutsideChanges(JsonValue &ours, const JsonValue &base, const JsonValue &theirs,
                                std::vector<std::unique_ptr<JsonValue>> &removed);
