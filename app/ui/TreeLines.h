// Connecting lines and expand buttons of the folder tree: Qt's styles draw no lines, so a proxy style draws
// them in the branch area while the tree's "showLines" property is true (the tree setting ShowLine), and leaves
// the expand buttons of every level out while its "hideButtons" property is true (ShowButton off).
#pragma once

class QTreeView;

// Gives the tree the line-drawing style (owned by the tree).
void InstallTreeLines(QTreeView& tree);
// Shows or hides the expand buttons of every level, the top level's included (drawn by that style).
void SetTreeButtons(QTreeView& tree, bool show);
