// Connecting lines of the folder tree: Qt's styles draw none, so a proxy style draws them in the branch area
// while the tree's "showLines" property is true (the tree setting ShowLine).
#pragma once

class QTreeView;

// Gives the tree the line-drawing style (owned by the tree); the expand buttons are drawn as before.
void InstallTreeLines(QTreeView& tree);
