// Where captured stills and recorded videos go, and what they are called.
//
// `SSParam` holds the rules of both halves, images and videos: a base
// folder, an optional date sub-folder, a name prefix, a naming rule and a
// file type.  `VxSavePanel` edits such a record (the preferences dialog's
// save page, and the save pages of the trigger-option and auto-capture
// dialogs) and turns it into file names:
//
//   folder = base + sub-folder        rule 1: "/yyMMdd"; rule 2: "/yy/MM/dd"
//   name   = folder + "/" + prefix + part
//            part: rule 0 "yyMMddHHmmss", 1 "yyyyMMddHHmmss",
//                  2 "yy-MM-dd-HH-mm-ss", 3 "yyyy-MM-dd-HH-mm-ss" (now),
//                  4 the panel's running number "0001", "0002", ...
//   file   = name + suffix, or name + "(n)" + suffix for the first free n
//            images: 0 ".jpg", 1 ".png", 2 ".tif", 3 ".fits", else ".jpg";
//            videos: 0 ".mp4", else ".ser"
//
// The folder is created before a name is made.  Each half has its own
// running number; it is not stored, but it runs past the numbers of the
// files of the same prefix and type already in that half's folder or
// being saved into it, so a new series continues the files there rather
// than doubling their names, and pictures count on from pictures whatever
// videos were recorded.  The
// example shows the name the next file of the half shown gets.  A prefix never holds "/" or
// NUL, so a name always stays inside its folder.  GUI thread.
#ifndef NELVA_SHELL_VXSAVEPANEL_H
#define NELVA_SHELL_VXSAVEPANEL_H

#include <QString>
#include <QWidget>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

struct SSParam {
  QString imagePath;   // base folder of images
  int imageSubPath = 0;  // sub-folder rule
  QString imagePrefix;
  int imageRules = 4;  // naming rule
  int imageType = 0;   // file type
  QString videoPath;
  int videoSubPath = 0;
  QString videoPrefix;
  int videoRules = 4;
  int videoType = 0;
};

class VxSavePanel : public QWidget {
  Q_OBJECT

 public:
  // showMode: offer the image/video choice; without it the panel works on
  // the image half.
  explicit VxSavePanel(bool showMode);

  // Takes all ten values and shows the half the mode buttons select.
  void setParams(SSParam params);
  SSParam getParams() const;

  // A full file name not yet taken, for an image (false) or a video
  // (true); null when the folder cannot be created.
  QString getFileName(bool video);
  // The running numbers start again: the next name of each half is "0001"
  // unless its folder holds that number or a higher one.
  void resetNumber() {
    lastNumber_ = {};
    updateExampleLabel();
  }
  // Base folder + sub-folder of a half, for today.
  QString getPath(bool video);
  QString getSubPathString(int const& rule);
  // The naming rule's part for now; "0001" for the running number and any
  // other rule (the example's form).
  QString getRuleString(int const& rule);
  QString getTypeString(int const& type, bool video);
  QString appendSuffix(bool video, QString name);
  // The first free name for a name without suffix.
  QString fixDuplicate(bool video, QString const& name);
  void updateExampleLabel();

  // A prefix as the panel keeps it: without "/" and NUL.
  static QString cleanPrefix(const QString& prefix);

 private slots:
  void onBrowsePath();
  void onCurPrefixChanged(QString text);
  void onCurSubPathChanged(int index);
  void onCurRulesChanged(int index);
  void onCurTypeChanged(int index);
  void onImageClicked(bool checked);
  void onVideoClicked(bool checked);

 private:
  // Fills the controls from one half.
  void setImageMode(bool image);
  // Where an edit goes: the half the image button selects.
  bool editsVideo() const;
  // The running number the next name of a half takes: past the last one
  // that half gave and past every number its folder already holds under
  // the half's prefix and type ("<prefix>0007.jpg", "<prefix>0007(1).jpg"),
  // or will hold once the pictures being saved into it are written.
  int nextNumber(bool video);
  // The next name of a half before the check for a taken name: folder,
  // prefix and the rule's part (`number` for the running number).
  QString baseName(bool video, int number);

  bool showMode_;
  SSParam params_;
  // The last running number (rule 4) each half gave: images, videos.
  std::array<int, 2> lastNumber_ = {};

  QLineEdit* pathEdit_ = nullptr;
  QPushButton* browseButton_ = nullptr;
  QComboBox* subPathList_ = nullptr;
  QComboBox* rulesList_ = nullptr;
  QLineEdit* prefixEdit_ = nullptr;
  QComboBox* typeList_ = nullptr;
  QLabel* exampleLabel_ = nullptr;
  QRadioButton* imageButton_ = nullptr;
  QRadioButton* videoButton_ = nullptr;
};

#endif  // NELVA_SHELL_VXSAVEPANEL_H
