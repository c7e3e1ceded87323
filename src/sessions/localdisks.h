#pragma once

#include <QStringList>

// The mounted local disks that a session can share, in the order the
// settings dialog lists them: "diskdrives" stores positions in this list.
//
// Stands in for the settings dialog's own drive list until both read the
// same function; the two must agree on content and order.
QStringList LocalDiskMountPoints();
