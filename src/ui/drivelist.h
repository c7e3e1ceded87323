#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class JsonValue;

// The local drives that sessions may share: mounted local disks and
// removable media, never network shares, optical discs or the kernel's
// virtual file systems. The settings dialog lists them in this order and
// "PublicParam" → "diskdrives" stores positions in this list, so the order
// must be stable between runs: mount points sorted by their text.
//
// A drive that is plugged in or removed between two uses moves the
// positions of those after it; stored positions are not adjusted.
namespace DriveList {

// "/proc/self/mounts" unless a test pointed it at a fixture.
QString MountTablePath();
// An empty path restores the system's mount table.
void SetMountTablePath(const QString &path);

// Mount points of the local drives in a mount table of the /proc/mounts
// form (octal escapes such as \040 decoded), sorted, each listed once.
// Left out: mount points in the system's own trees (/proc, /sys, /dev,
// /run except /run/media, /snap, container storage) and mount points that
// exist and are not directories (files bound into a container).
QStringList ParseMountTable(const QByteArray &table);

// The positions that a "diskdrives" text names: parts between commas that
// are decimal numbers, ascending, each once. Parts that are not numbers
// are ignored.
QList<int> ParsePositions(const QString &diskDrives);

// The entry text of a drive in the settings dialog: mount point + "盘".
QString EntryText(const QString &mountPoint);

} // namespace DriveList

// The mounted local drives of this machine, in list order. An unreadable
// mount table gives an empty list.
QStringList MountedDriveList();

// The mount points that publicParam's "diskdrives" chooses; positions
// beyond the current list are dropped. Whether drives are shared at all
// is "diskdevices", which the caller checks.
QStringList ChosenDrives(const JsonValue &publicParam);
