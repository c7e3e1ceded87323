#pragma once

#include <QIcon>

// The program's image list: 38 pictures addressed by the indexes that tree
// nodes, tabs and commands use (see common/nodeimages.h for the node states).
// Icons are made once and shared; copying a QIcon is cheap.
class TImageList {
public:
    static constexpr int Count = 38;
    // A null icon for an index outside 0..Count-1.
    static QIcon Icon(int index);
    static QIcon ProgramIcon();
};
