#include "app/ui/MainIniUnit.h"

#include <QAction>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include "app/ui/MainUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/IniFile.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/FontNameComboBox.h"
#include "platform/ui/QtStrings.h"

namespace {

void ApplyGeometry(TTarvoVoskMainForm& form, const tv::IniFile& ini) {
  const QScreen* screen = form.screen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  // Centred with the size just set (the minimum size may have raised it).
  auto centred = [&] { return QPoint(area.width() / 2 - form.width() / 2, area.height() / 2 - form.height() / 2); };
  auto place = [&](const char* wKey, const char* hKey, const char* lKey, const char* tKey) {
    form.resize(ini.ReadInteger("Reader", wKey, 640), ini.ReadInteger("Reader", hKey, 400));
    const QPoint c = centred();
    form.move(ini.ReadInteger("Reader", lKey, c.x()), ini.ReadInteger("Reader", tKey, c.y()));
  };
  switch (ini.ReadInteger("Reader", "ShowSetting", 0)) {
    case 0:
      form.resize(640, 400);
      form.move(centred());
      break;
    case 1:
      place("Width", "Height", "Left", "Top");
      form.setWindowState(form.windowState() | Qt::WindowMaximized);
      break;
    case 2:
      place("Width", "Height", "Left", "Top");
      break;
    case 3:
      place("UserWidth", "UserHeight", "UserLeft", "UserTop");
      break;
    default:
      break;
  }
}

}  // namespace

void LoadMainSettings(TTarvoVoskMainForm& form) {
  const tv::IniFile ini(form.IniFileName());
  form.SetTreePanelWidth(ini.ReadInteger("Reader", "TreeWidth", 180));
  form.SetViewPanelHeight(ini.ReadInteger("Reader", "ListHeight", 140));
  form.ActionWordWrapSet->setChecked(ini.ReadBool("ViewSetting", "WordWrap", false));
  form.ActionSpaceScroll->setChecked(ini.ReadBool("ViewOption", "SpaceScroll", false));
  form.FontBox->SetValue(ini.ReadString("ViewSetting", "Font", tv::Sjis(u8"ＭＳ ゴシック")));
  form.ColorMode = ini.ReadBool("ListSetting", "ColorMode", false);
  form.TreeView->setFont(
      tv::MakeFont(tv::ToQ(ini.ReadString("TreeSetting", "Font", tv::Sjis(u8"ＭＳ ゴシック"))),
                   ini.ReadInteger("TreeSetting", "Size", 10)));
  form.TreeChangeTimer->setInterval(std::max(0, ini.ReadInteger("TreeSetting", "ChangeDelay", 250)));
  form.TreeView->setRootIsDecorated(ini.ReadBool("TreeSetting", "ShowButton", true));
  form.TreeView->setProperty("showLines", ini.ReadBool("TreeSetting", "ShowLine", true));
  ApplyGeometry(form, ini);
  QAction* const defSort[] = {form.ActionDefSortNil, form.ActionDefSortSubject, form.ActionDefSortFrom,
                              form.ActionDefSortDateTime};
  const int sort = ini.ReadInteger("ViewOption", "DefaultSort", -1);
  if (sort >= -1 && sort <= 2) defSort[sort + 1]->setChecked(true);
  const int order = ini.ReadInteger("ViewOption", "SortAtoZ", 0);
  if (order == 0) form.ActionDefSortAToZ->setChecked(true);
  if (order == 1) form.ActionDefSortZtoA->setChecked(true);
}
