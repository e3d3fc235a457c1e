// The pictures of the image lists: `Image` (tree, list and actions) and `TbMessage2` (view tool bar),
// by index, drawn for this program.
#pragma once

#include <QIcon>

[[nodiscard]] QIcon ImageListIcon(int index);
[[nodiscard]] QIcon TbMessage2Icon(int index);
[[nodiscard]] QIcon ApplicationIcon();
