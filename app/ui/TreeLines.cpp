// Dotted connecting lines and the expand buttons in the branch area of a tree view.
#include "app/ui/TreeLines.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTreeView>

namespace {

class TTreeLineStyle : public QProxyStyle {
public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_IndicatorBranch && widget && widget->property("showLines").toBool()) {
      const QRect r = option->rect;
      const int cx = r.center().x(), cy = r.center().y();
      painter->save();
      QPen pen(option->palette.color(QPalette::Mid));
      pen.setStyle(Qt::DotLine);
      painter->setPen(pen);
      // Through the whole row when a sibling follows below, to the row's middle when this is the last.
      if (option->state & State_Sibling) painter->drawLine(cx, r.top(), cx, r.bottom());
      if (option->state & State_Item) {
        if (!(option->state & State_Sibling)) painter->drawLine(cx, r.top(), cx, cy);
        painter->drawLine(cx, cy, r.right(), cy);
      }
      painter->restore();
    }
    if (element == PE_IndicatorBranch && widget && widget->property("hideButtons").toBool() &&
        (option->state & State_Children)) {
      // Without children the base style draws no button, only what the branch area holds besides.
      QStyleOption plain(*option);
      plain.state &= ~State_Children;
      QProxyStyle::drawPrimitive(element, &plain, painter, widget);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

}  // namespace

void InstallTreeLines(QTreeView& tree) {
  auto* style = new TTreeLineStyle;
  style->setParent(&tree);
  tree.setStyle(style);
}

void SetTreeButtons(QTreeView& tree, bool show) {
  tree.setRootIsDecorated(show);
  tree.setProperty("hideButtons", !show);
  tree.viewport()->update();
}
