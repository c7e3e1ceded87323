#pragma once

class QComboBox;
class QSpinBox;

// The resolution list shared by the connection editor and the global
// settings: five fixed sizes, "自定义尺寸" (the spin fields become
// editable) and, in the connection editor only, "使用全局设置" (0 x 0).
namespace SizeList {

constexpr int DefaultIndex = 2; // "1024x768"
constexpr int CustomIndex = 5;
constexpr int GlobalSettingIndex = 6;

// Fills the list and selects "1024x768".
void Fill(QComboBox *list, bool withGlobalSetting);

// What choosing entry index does: both spin fields are disabled first;
// a fixed size (or 0 x 0) is put into them; the custom entry enables them
// and keeps their numbers.
void Apply(int index, QSpinBox *width, QSpinBox *height);

} // namespace SizeList
