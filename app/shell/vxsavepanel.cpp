// The save page: naming rules and the generated file names.
#include "shell/vxsavepanel.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/maploader.h"
#include "shell/vxmodal.h"
#include "views/imagesaver.h"

namespace {

// Date-time patterns of the naming rules 0 to 3, and the list's entries.
const char* const kRulePatterns[] = {"yyMMddHHmmss", "yyyyMMddHHmmss", "yy-MM-dd-HH-mm-ss",
                                     "yyyy-MM-dd-HH-mm-ss"};
// Entry i is the label of rule i, so this list has to stay in step with kRulePatterns. The letter
// case is the other way round: in Qt's patterns MM is the month and mm the minutes, here mm is the
// month. These strings must not be passed to toString.
const char* const kRuleEntries[] = {"yymmddHHMMSS", "yyyymmddHHMMSS", "yy-mm-dd-HH-MM-SS",
                                    "yyyy-mm-dd-HH-MM-SS"};
constexpr int kDateRules = 4;
// Also the list position of the entry added after the date patterns. A fifth pattern would move
// that entry, and a stored rule of 4 would then mean something else.
constexpr int kNumberRule = 4;

// The position is the stored type value, so a new type belongs at the end. getTypeString checks
// the range of positions by itself and has to grow along.
const char* const kImageTypes[] = {"jpg", "png", "tif", "fits"};

QString standardFolder(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location);
}

}  // namespace

VxSavePanel::VxSavePanel(bool showMode) : QWidget(nullptr), showMode_(showMode) {
  // Both radio buttons have the panel as parent, which makes them exclude each other. With the
  // image button checked, edits go to the image half from the start.
  imageButton_ = new QRadioButton(MapLoader::text("ids_quicksave"), this);
  imageButton_->setChecked(true);
  videoButton_ = new QRadioButton(MapLoader::text("ids_record"), this);

  pathEdit_ = new QLineEdit(standardFolder(QStandardPaths::PicturesLocation));
  pathEdit_->setEnabled(false);  // the folder changes through the browse button only
  browseButton_ = new QPushButton(QStringLiteral("..."));
  browseButton_->setFocusPolicy(Qt::NoFocus);
  subPathList_ = new QComboBox;
  // The order of the entries is the rule number getSubPathString takes. The backslashes are label
  // text only; the path is built with "/".
  subPathList_->addItem(MapLoader::text("ids_none"));
  subPathList_->addItem(MapLoader::text("ids_date") + QStringLiteral("(YYMMDD)"));
  subPathList_->addItem(MapLoader::text("ids_year") + QStringLiteral("(YY)\\") + MapLoader::text("ids_month") +
                        QStringLiteral("(MM)\\") + MapLoader::text("ids_day") + QStringLiteral("(DD)"));

  auto* folderGrid = new QGridLayout;
  folderGrid->setMargin(10);
  folderGrid->addWidget(new QLabel(MapLoader::text("IDD_AUTO.base")), 0, 0);
  folderGrid->addWidget(pathEdit_, 0, 1);
  folderGrid->addWidget(browseButton_, 0, 2);
  folderGrid->addWidget(new QLabel(MapLoader::text("IDD_AUTO.sub")), 1, 0);
  folderGrid->addWidget(subPathList_, 1, 1, 1, 2);
  auto* folderBox = new QGroupBox(MapLoader::text("IDD_AUTO.dir"));
  folderBox->setLayout(folderGrid);

  rulesList_ = new QComboBox;
  for (const char* entry : kRuleEntries) rulesList_->addItem(QString::fromLatin1(entry));
  rulesList_->addItem(MapLoader::text("ids_nameformatnnnn"));
  rulesList_->setCurrentIndex(kNumberRule);
  prefixEdit_ = new QLineEdit;
  typeList_ = new QComboBox;
  for (const char* type : kImageTypes) typeList_->addItem(QString::fromLatin1(type));

  auto* fileGrid = new QGridLayout;
  fileGrid->setMargin(10);
  fileGrid->addWidget(new QLabel(MapLoader::text("IDD_AUTO.for")), 0, 0);
  fileGrid->addWidget(rulesList_, 0, 1);
  fileGrid->addWidget(new QLabel(MapLoader::text("IDD_AUTO.pre")), 1, 0);
  fileGrid->addWidget(prefixEdit_, 1, 1);
  fileGrid->addWidget(new QLabel(MapLoader::text("ids_ftype")), 2, 0);
  fileGrid->addWidget(typeList_, 2, 1);
  auto* fileBox = new QGroupBox(MapLoader::text("ids_file"));
  fileBox->setLayout(fileGrid);

  exampleLabel_ = new QLabel(QStringLiteral("0001.png"));
  exampleLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* layout = new QVBoxLayout(this);
  layout->addSpacing(1);
  if (showMode_) {
    layout->addWidget(imageButton_);
    layout->addWidget(videoButton_);
    layout->addSpacing(2);
  } else {
    // The buttons are children of the panel but in no layout here, so unhidden they would be drawn
    // over its top left corner. They are still needed: their checked states tell which half is
    // edited.
    imageButton_->hide();
    videoButton_->hide();
  }
  layout->addWidget(folderBox);
  layout->addSpacing(2);
  layout->addWidget(fileBox);
  layout->addSpacing(2);
  layout->addWidget(exampleLabel_);
  layout->addStretch();

  // Named for tests and style sheets.
  imageButton_->setObjectName(QStringLiteral("image"));
  videoButton_->setObjectName(QStringLiteral("video"));
  pathEdit_->setObjectName(QStringLiteral("path"));
  browseButton_->setObjectName(QStringLiteral("browse"));
  subPathList_->setObjectName(QStringLiteral("subPath"));
  rulesList_->setObjectName(QStringLiteral("rules"));
  prefixEdit_->setObjectName(QStringLiteral("prefix"));
  typeList_->setObjectName(QStringLiteral("type"));
  exampleLabel_->setObjectName(QStringLiteral("example"));

  // Connected last: the first addItem on an empty combo box already emits currentIndexChanged, and
  // the slots would then run while exampleLabel_ is still null.
  connect(browseButton_, &QPushButton::clicked, this, &VxSavePanel::onBrowsePath);
  connect(prefixEdit_, &QLineEdit::textChanged, this, &VxSavePanel::onCurPrefixChanged);
  connect(subPathList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxSavePanel::onCurSubPathChanged);
  connect(rulesList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxSavePanel::onCurRulesChanged);
  connect(typeList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxSavePanel::onCurTypeChanged);
  connect(imageButton_, &QRadioButton::clicked, this, &VxSavePanel::onImageClicked);
  connect(videoButton_, &QRadioButton::clicked, this, &VxSavePanel::onVideoClicked);
}

// With "/" left in, the prefix "a/b" would put the file into a folder "a" below the one
// getFileName creates.
QString VxSavePanel::cleanPrefix(const QString& prefix) {
  QString clean = prefix;
  clean.remove(QLatin1Char('/'));
  clean.remove(QChar(0));
  return clean;
}

void VxSavePanel::setParams(SSParam params) {
  // Cleaned here because setImageMode fills the field with its signals blocked, so
  // onCurPrefixChanged does not see these values.
  params.imagePrefix = cleanPrefix(params.imagePrefix);
  params.videoPrefix = cleanPrefix(params.videoPrefix);
  params_ = params;
  setImageMode(!videoButton_->isChecked());
}

SSParam VxSavePanel::getParams() const { return params_; }

bool VxSavePanel::editsVideo() const { return !imageButton_->isChecked(); }

// The mode buttons must be set before the call: the example at the end follows videoButton_, not
// `image`.
void VxSavePanel::setImageMode(bool image) {
  const bool video = !image;
  // Without the blockers each value set below would come back through its slot, be written into
  // params_ again and rebuild the example while the other controls still show the previous half.
  const QSignalBlocker blockSubPath(subPathList_);
  const QSignalBlocker blockRules(rulesList_);
  const QSignalBlocker blockPrefix(prefixEdit_);
  pathEdit_->setText(video ? params_.videoPath : params_.imagePath);
  prefixEdit_->setText(video ? params_.videoPrefix : params_.imagePrefix);
  subPathList_->setCurrentIndex(video ? params_.videoSubPath : params_.imageSubPath);
  rulesList_->setCurrentIndex(video ? params_.videoRules : params_.imageRules);
  {
    // Quiet, so a stored type the list does not hold stays as it is.
    const QSignalBlocker blockType(typeList_);
    typeList_->clear();
    if (video) {
      typeList_->addItem(QStringLiteral("mp4"));
    } else {
      for (const char* type : kImageTypes) typeList_->addItem(QString::fromLatin1(type));
    }
    typeList_->setCurrentIndex(video ? params_.videoType : params_.imageType);
  }
  typeList_->setEnabled(typeList_->count() > 1);
  updateExampleLabel();
}

// The order matters: the folder is made before a number is taken, so a failure uses none up, and
// the example is refreshed last, when the new number is already stored.
QString VxSavePanel::getFileName(bool video) {
  // Stores the list's choice in the half being edited, which need not be the half `video` asks
  // for.
  onCurSubPathChanged(subPathList_->currentIndex());

  const QString folder = getPath(video);
  if (!QDir().mkpath(folder)) return QString();

  const int rule = video ? params_.videoRules : params_.imageRules;
  // A bool as index: false is 0, the images, and true is 1, the videos.
  int& number = lastNumber_[video];
  // Stored at once through the reference, before the file exists, so a second call gets the next
  // number even if the first file is never written.
  if (rule == kNumberRule) number = nextNumber(video);
  const QString name = fixDuplicate(video, baseName(video, number));
  updateExampleLabel();
  return name;
}

// Takes the highest number in use and adds one, storing nothing. With prefix "a", type ".jpg",
// last number 3 and the files "a0005.jpg", "a0007(1).jpg" and "b0009.jpg", the pattern yields 5
// and 7, passes over the "b" file, and the result is 8.
int VxSavePanel::nextNumber(bool video) {
  // Numbers beyond this are no running number of ours (and would overflow).
  constexpr int kLargestNumber = 999999999;
  const QString& prefix = video ? params_.videoPrefix : params_.imagePrefix;
  const QString suffix = appendSuffix(video, QString());
  // Prefix and suffix are escaped, or the dots in "a.b" and ".jpg" would match any character.
  // Group 1 is the number; the optional "(n)" that fixDuplicate adds is accepted but not
  // evaluated.
  const QRegularExpression numbered(QLatin1Char('^') + QRegularExpression::escape(prefix) +
                                    QStringLiteral("(\\d+)(\\(\\d+\\))?") +
                                    QRegularExpression::escape(suffix) + QLatin1Char('$'));
  // Starting from the last number given keeps the series from falling back when files are deleted
  // or the date moves it to an empty folder.
  int last = lastNumber_[video];
  const QString folder = getPath(video);
  // A picture still being written (another panel's: a time-lapse that
  // just ended) is not in the folder yet, but its number is taken.
  const QStringList files =
      QDir(folder).entryList({QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden) +
      ImageSaver::shared().pendingIn(folder);
  for (const QString& file : files) {
    const QRegularExpressionMatch match = numbered.match(file);
    if (!match.hasMatch()) continue;
    bool ok = false;
    // toInt fails beyond the range of int, so a file named by a twelve-digit date-time under the
    // same prefix is normally skipped instead of pushing the number up.
    const int taken = match.captured(1).toInt(&ok);
    if (ok && taken <= kLargestNumber) last = std::max(last, taken);
  }
  // At the limit the number repeats, and fixDuplicate tells the files apart by "(1)", "(2)" and so
  // on.
  return last < kLargestNumber ? last + 1 : kLargestNumber;
}

QString VxSavePanel::baseName(bool video, int number) {
  const int rule = video ? params_.videoRules : params_.imageRules;
  // Stays empty for a rule outside 0 to 4; the name is then the prefix alone.
  QString part;
  if (rule >= 0 && rule < kDateRules) {
    part = getRuleString(rule);
  } else if (rule == kNumberRule) {
    // At least four digits: 7 gives "0007", while 12345 is not cut.
    part = QString::asprintf("%04d", number);
  }
  const QString& prefix = video ? params_.videoPrefix : params_.imagePrefix;
  return getPath(video) + QLatin1Char('/') + prefix + part;
}

QString VxSavePanel::getPath(bool video) {
  return video ? params_.videoPath + getSubPathString(params_.videoSubPath)
               : params_.imagePath + getSubPathString(params_.imageSubPath);
}

QString VxSavePanel::getSubPathString(int const& rule) {
  // Read anew at each call, so a series running past midnight goes on in the new day's folder.
  const QDate today = QDate::currentDate();
  switch (rule) {
    case 1:
      return QLatin1Char('/') + today.toString(QStringLiteral("yyMMdd"));
    case 2:
      return QLatin1Char('/') + today.toString(QStringLiteral("yy")) + QLatin1Char('/') +
             today.toString(QStringLiteral("MM")) + QLatin1Char('/') +
             today.toString(QStringLiteral("dd"));
    // Rule 0 and any unknown value, such as the -1 of a list with nothing selected, use the base
    // folder itself.
    default:
      return QString();
  }
}

QString VxSavePanel::getRuleString(int const& rule) {
  if (rule >= 0 && rule < kDateRules)
    return QDateTime::currentDateTime().toString(QString::fromLatin1(kRulePatterns[rule]));
  return QStringLiteral("0001");
}

QString VxSavePanel::getTypeString(int const& type, bool video) {
  // The panel's video list offers "mp4" alone, so ".ser" comes from a stored type other than 0,
  // which setImageMode leaves in params_.
  if (video) return type == 0 ? QStringLiteral(".mp4") : QStringLiteral(".ser");
  if (type >= 1 && type <= 3) return QLatin1Char('.') + QString::fromLatin1(kImageTypes[type]);
  return QStringLiteral(".jpg");
}

QString VxSavePanel::appendSuffix(bool video, QString name) {
  return name + getTypeString(video ? params_.videoType : params_.imageType, video);
}

QString VxSavePanel::fixDuplicate(bool video, QString const& name) {
  const QString suffix = appendSuffix(video, QString());
  QString candidate = name + suffix;
  // The plain name is tried first: with "a.jpg" and "a(1).jpg" taken, the result is "a(2).jpg".
  // The date rules depend on this, since two files made within one second get the same base name.
  for (int n = 1; ImageSaver::isTaken(candidate); ++n)
    candidate = name + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + suffix;
  return candidate;
}

void VxSavePanel::updateExampleLabel() {
  const bool video = videoButton_->isChecked();
  const int rule = video ? params_.videoRules : params_.imageRules;
  // Looks ahead without storing, so showing an example uses up no number. Under the running-number
  // rule this reads the folder each time, even for every character typed into the prefix.
  const int number = rule == kNumberRule ? nextNumber(video) : lastNumber_[video];
  exampleLabel_->setText(fixDuplicate(video, baseName(video, number)));
}

void VxSavePanel::onBrowsePath() {
  const bool video = videoButton_->isChecked();
  QString start = pathEdit_->text();
  if (start.isEmpty())
    start = standardFolder(video ? QStandardPaths::MoviesLocation
                                 : QStandardPaths::PicturesLocation);
  const QString folder = VxModal::getExistingDirectory(this, QString(), start);
  // An empty name means cancelled and keeps the old folder. Otherwise field and record are both
  // set here, as no slot follows the path field.
  if (!folder.isEmpty()) {
    pathEdit_->setText(folder);
    (video ? params_.videoPath : params_.imagePath) = folder;
  }
  updateExampleLabel();
}

void VxSavePanel::onCurPrefixChanged(QString text) {
  const QString clean = cleanPrefix(text);
  if (clean != text) {
    // Typed or pasted: the characters go from the field as well.
    const QSignalBlocker block(prefixEdit_);
    // setText moves the cursor to the end, so its place is worked out first. Pasting "x/y" into an
    // empty field leaves it at 3; one character goes, and it lands at 2, behind the "y".
    const int cursor = prefixEdit_->cursorPosition() - (text.size() - clean.size());
    prefixEdit_->setText(clean);
    prefixEdit_->setCursorPosition(qMax(0, cursor));
  }
  (videoButton_->isChecked() ? params_.videoPrefix : params_.imagePrefix) = clean;
  updateExampleLabel();
}

void VxSavePanel::onCurSubPathChanged(int index) {
  (editsVideo() ? params_.videoSubPath : params_.imageSubPath) = index;
  updateExampleLabel();
}

void VxSavePanel::onCurRulesChanged(int index) {
  (editsVideo() ? params_.videoRules : params_.imageRules) = index;
  updateExampleLabel();
}

void VxSavePanel::onCurTypeChanged(int index) {
  (editsVideo() ? params_.videoType : params_.imageType) = index;
  updateExampleLabel();
}

void VxSavePanel::onImageClicked(bool checked) {
  // Comes before setImageMode, whose example depends on the buttons. The handlers hang on clicked,
  // which setChecked does not emit, so they do not call each other.
  videoButton_->setChecked(!checked);
  if (checked) setImageMode(true);
}

void VxSavePanel::onVideoClicked(bool checked) {
  imageButton_->setChecked(!checked);
  if (checked) setImageMode(false);
}
