// The language page of the preferences dialog.
#include "shell/vxlangpanel.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <iterator>

#include "shell/main.h"
#include "shell/maploader.h"

// Builds one radio button per language entry and translates between the checked button and the
// language code. buttons_ is filled in the order of g_langarr, and both setLanguage and
// getLanguage rely on equal indexes, so no entry may be skipped in the loop.
VxLangPanel::VxLangPanel(QWidget* parent) : QWidget(parent) {
  auto* note = new QLabel(MapLoader::text("ids_miscte"), this);
  note->setWordWrap(true);
  auto* group = new QGroupBox;
  auto* list = new QVBoxLayout(group);
  list->setContentsMargins(10, 5, 10, 5);
  for (const LanguageEntry& entry : g_langarr) {
    // The buttons share one parent, so checking one unchecks the others.
    auto* button = new QRadioButton(QString::fromUcs4(entry.name), group);
    list->addWidget(button);
    buttons_ << button;
  }
  auto* scroll = new QScrollArea(this);
  // The scroll area takes ownership of the group, which has its layout by now, as setWidget
  // requires.
  scroll->setWidget(group);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  layout->addWidget(note);
  layout->addWidget(scroll, 1);
}

void VxLangPanel::setLanguage(const QString& code) {
  for (int i = 0; i < int(std::size(g_langarr)); ++i) {
    if (code == QLatin1String(g_langarr[i].code)) {
      buttons_.at(i)->setChecked(true);
      return;
    }
  }
}

QString VxLangPanel::getLanguage() const {
  for (int i = 0; i < buttons_.size(); ++i)
    if (buttons_.at(i)->isChecked()) return QString::fromLatin1(g_langarr[i].code);
  // A null string tells the caller that no language was chosen.
  return QString();
}
