// The language page of the preferences dialog: one radio button per entry
// of the language table (`g_langarr`), in its order, under a note that a
// new language applies from the next start.
//
// No button is checked until `setLanguage` finds the code; a code the table
// does not hold leaves the buttons as they are.  The 19 names stand taller
// than the dialog's page: they sit in a scroll area, each shown whole.  GUI
// thread.
#ifndef NELVA_SHELL_VXLANGPANEL_H
#define NELVA_SHELL_VXLANGPANEL_H

#include <QList>
#include <QString>
#include <QWidget>

class QRadioButton;

class VxLangPanel : public QWidget {
  Q_OBJECT

 public:
  explicit VxLangPanel(QWidget* parent);

  // Checks the entry whose code equals `code` exactly.
  void setLanguage(const QString& code);
  // The code of the checked entry; empty when none is checked.
  QString getLanguage() const;

  const QList<QRadioButton*>& buttons() const { return buttons_; }

 private:
  QList<QRadioButton*> buttons_;
};

#endif  // NELVA_SHELL_VXLANGPANEL_H
