// The main window's widgets.
#include "desktop/qt/mainwindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>
#include <iterator>

#include "desktop/qt/aboutbox.h"
#include "common/codepage.h"
#include "desktop/qt/dbsel.h"
#include "common/environment.h"
#include "export/formpreview.h"
#include "common/genutils.h"
#include "desktop/qt/previewmodel.h"
#include "desktop/qt/qtext.h"
#include "desktop/qt/summarydialog.h"

namespace {

QPushButton* MakeButton(const char* caption, const char* name, const char* tip, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setToolTip(tip);
  return b;
}

QCheckBox* MakeCheckBox(const char* caption, const char* name, const char* tip, QWidget* parent) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  c->setToolTip(tip);
  return c;
}

// A group box of option buttons with ids 0, 1, ... in the given order.
QGroupBox* MakeRadioGroup(const char* caption, const char* name, const char* tip,
                          std::initializer_list<const char*> items, bool twoColumns, QButtonGroup*& buttons,
                          QWidget* parent) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  box->setToolTip(tip);
  buttons = new QButtonGroup(box);
  QBoxLayout* layout = twoColumns ? static_cast<QBoxLayout*>(new QHBoxLayout(box))
                                  : static_cast<QBoxLayout*>(new QVBoxLayout(box));
  int id = 0;
  for (const char* item : items) {
    auto* radio = new QRadioButton(item, box);
    buttons->addButton(radio, id++);
    layout->addWidget(radio);
  }
  buttons->button(0)->setChecked(true);
  return box;
}

QComboBox* MakeCombo(const char* name, const char* tip, std::initializer_list<const char*> items, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setToolTip(tip);
  for (const char* item : items) c->addItem(item);
  return c;
}

QLabel* MakeLabel(const char* caption, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(buddy);
  return label;
}

// A folder from the system's own paths, with a final separator.
std::string FolderText(const QString& path) {
  if (path.isEmpty()) return std::string();
  return AddBackslash(PathFromQ(QDir::toNativeSeparators(path)));
}

// The text of a forms list entry: the name, read in the chosen code page, and
// the form's live and deleted records, or why it cannot be exported.
QString EntryLabel(const TListEntry& entry, int codePage) {
  QString label = IsKnownCodePage(codePage) ? QString::fromStdString(StoredTextToUtf8(entry.Text, codePage))
                                            : ToDisplay(entry.Text);
  return label + ToDisplay(EntryNote(entry));
}

// Sets the text of list item `item` from `entry`; the tooltip holds the note
// too, for a list too narrow to show it whole.
void ShowEntry(QListWidgetItem* item, const TListEntry& entry, int codePage) {
  item->setText(EntryLabel(entry, codePage));
  item->setToolTip(entry.Problem.empty() ? QString() : item->text());
}

// The folder a drop names: a dropped folder itself, or the folder of a dropped file.
std::optional<std::string> DroppedFolder(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) return std::nullopt;
  const QUrl url = mime->urls().first();
  if (!url.isLocalFile()) return std::nullopt;
  const QFileInfo info(url.toLocalFile());
  if (info.isDir()) return FolderText(info.absoluteFilePath());
  if (info.isFile()) return FolderText(info.absolutePath());
  return std::nullopt;
}

}  // namespace

TDesktopPlaces DefaultPlaces() {
  InitEnvironment(0);
  TDesktopPlaces places;
  places.ProgramFolder = Environment.ProgramPath;
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (!config.isEmpty()) places.ConfigFolder = FolderText(config + "/veldrune2009");  // beside Environment.ini
  // The documents folder as the environment record has it (it is not made
  // when missing); the home folder when there is none.
  places.DocumentsFolder = Environment.DocumentsPath;
  if (places.DocumentsFolder.empty() || !QFileInfo(PathToQ(places.DocumentsFolder)).isDir())
    places.DocumentsFolder = FolderText(QDir::homePath());
  return places;
}

TForm1::TForm1(const TDesktopPlaces& places, QWidget* parent) : QWidget(parent), logic_(places) {
  setObjectName("Form1");
  BuildControls();
  dialogue_ = new TDatabaseSelectionDialogue(this);
  about_ = new TBtnBottomDlg(this);
  summary_ = new TExportSummaryDialog(this);
  runner_ = new TExportRunner(this);
  connect(runner_, &TExportRunner::Progressed, this, [this] { ShowProgress(); });
  connect(runner_, &TExportRunner::Ended, this, [this] { ExportFinished(true); });

  logic_.Hooks = QtHooks(this);
  logic_.ChooseDatabase = [this](const std::string& startFolder) {
    dialogue_->SetStartFolder(startFolder);
    dialogue_->exec();
    return TDatabaseChoice{dialogue_->DatabaseFolder(), dialogue_->ChosenDictionary()};
  };
  logic_.ShowSummary = [this](const TExportSummary& summary) {
    summary_->SetSummary(summary);
    summary_->exec();
  };
  ShowAbout = [this] { about_->exec(); };

  Handle([&] { logic_.Create(state_); });
  StateToGeometry();
}

TForm1::~TForm1() = default;  // the runner stops a running export after its block

void TForm1::BuildControls() {
  setWindowTitle(kDesignCaption);
  setAcceptDrops(true);

  button1_ = MakeButton("&Find Database", "Button1", "Choose a DataEase database (Alt+F)", this);
  button2_ = MakeButton("&Quit", "Button2", "Close the program (Ctrl+Q)", this);
  aboutButton_ = MakeButton("&About", "AboutButton", "What this program does", this);
  dateGroup_ = MakeRadioGroup("Output Dates", "DateRadioGroup", "The order of day, month and year in written dates",
                              {"British Dates (dd/mm/yyyy)", "American Dates (mm/dd/yyyy)",
                               "Metric Dates (yyyy/mm/dd)"},
                              false, dateButtons_, this);
  fieldNameCheckBox_ = MakeCheckBox("Text Qualifier", "FieldNameCheckBox",
                                    "Put the field names of the heading line in double quotes", this);
  delimiterEdit_ = new QLineEdit(",", this);
  delimiterEdit_->setObjectName("DelimiterEdit");
  delimiterEdit_->setMaxLength(1);
  delimiterEdit_->setMaximumWidth(40);
  delimiterEdit_->setToolTip("The character between two columns; a comma when empty");
  delimiterCombo_ = new QComboBox(this);
  delimiterCombo_->setObjectName("DelimiterCombo");
  delimiterCombo_->setToolTip("Common delimiters: choosing one puts it into the delimiter box (Tab among them)");
  for (const TCommonDelimiter& d : kCommonDelimiters) delimiterCombo_->addItem(d.Label);
  nullGroup_ = MakeRadioGroup("Numeric Null Values", "NumericNullRadioGroup",
                              "How a number field that holds no value is written", {"Zero", "Blank"}, true,
                              nullButtons_, this);
  directoryEdit_ = new QLineEdit(this);
  directoryEdit_->setObjectName("DirectoryEdit");
  directoryEdit_->setToolTip("The folder that receives the output files; type, paste or pick it");
  directoryEdit_->setMinimumWidth(260);
  button4_ = MakeButton("...", "Button4", "Pick the destination folder", this);
  button4_->setMaximumWidth(32);
  edit1_ = new QLineEdit("csv", this);
  edit1_->setObjectName("Edit1");
  edit1_->setMaxLength(3);
  edit1_->setMaximumWidth(48);
  edit1_->setToolTip("The extension of the output files");
  checkBox1_ = MakeCheckBox("Select All", "CheckBox1", "Tick or untick every form of the list", this);
  liveCheckBox_ = MakeCheckBox("Live", "LiveCheckBox", "Export the live records", this);
  liveCheckBox_->setChecked(true);
  deletedCheckBox_ = MakeCheckBox("Deleted", "DeletedCheckBox", "Export the deleted records", this);
  codePageCombo_ = new QComboBox(this);
  codePageCombo_->setObjectName("CodePageCombo");
  codePageCombo_->setToolTip(
      "The code page the database's text is stored in: 437 (or 850, 865...) for DataEase for DOS, 1252 for "
      "DataEase for Windows; used when the output is converted to UTF-8");
  for (const int page : KnownCodePages()) codePageCombo_->addItem(QString::number(page), page);
  encodingCombo_ = MakeCombo("EncodingCombo", "How text is written: the stored bytes as they are, or converted from "
                             "the code page to UTF-8 (with a byte order mark for spreadsheets that need it)",
                             {"Stored bytes", "UTF-8", "UTF-8 with BOM"}, this);
  rfc4180CheckBox_ = MakeCheckBox("RFC 4180 quoting", "Rfc4180CheckBox",
                                  "Double every quote inside a value and quote any value holding the delimiter, "
                                  "a quote or a line break; lines end in CR LF",
                                  this);
  isoDatesCheckBox_ = MakeCheckBox("ISO dates (yyyy-mm-dd)", "IsoDatesCheckBox",
                                   "Write every date as yyyy-mm-dd, whatever the Output Dates choice", this);
  deletedColumnCheckBox_ = MakeCheckBox("Deleted column", "DeletedColumnCheckBox",
                                        "With Deleted ticked, a last column _deleted: 1 for a deleted record, 0 for "
                                        "a live one",
                                        this);
  formatCombo_ = MakeCombo("FormatCombo", "What the export writes: a delimited text file per form, or one SQLite "
                           "database or PostgreSQL script (named after the database) holding a table per form, "
                           "or one Excel workbook holding a sheet per form",
                           {"Delimited text", "SQLite database", "PostgreSQL script", "Excel workbook"}, this);
  button3_ = MakeButton("&Export Data", "Button3", "Export every ticked form (Alt+E)", this);
  listBox1_ = new QListWidget(this);
  listBox1_->setObjectName("ListBox1");
  listBox1_->setToolTip("The forms of the database, with their record counts; tick the ones to export");

  preview_ = new TPreviewModel(this);
  previewView_ = new QTableView(this);
  previewView_->setObjectName("PreviewView");
  previewView_->setModel(preview_);
  previewView_->setToolTip("The first records of the selected form, as the export will write them");
  previewView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  previewView_->setTabKeyNavigation(false);  // Tab moves on to the next control, not to the next cell
  previewView_->verticalHeader()->setDefaultSectionSize(previewView_->fontMetrics().height() + 6);

  progressLabel_ = new QLabel(this);
  progressLabel_->setObjectName("ProgressLabel");
  formProgress_ = new QProgressBar(this);
  formProgress_->setObjectName("FormProgress");
  formProgress_->setToolTip("The records of the current form");
  formProgress_->setFormat("This form: %p%");
  runProgress_ = new QProgressBar(this);
  runProgress_->setObjectName("RunProgress");
  runProgress_->setToolTip("The records of every ticked form");
  runProgress_->setFormat("All ticked forms: %p%");
  cancelButton_ = MakeButton("&Cancel Export", "CancelExportButton", "Stop after the current block of records", this);
  progressPanel_ = new QWidget(this);
  progressPanel_->setObjectName("ProgressPanel");
  auto* progressRow = new QGridLayout(progressPanel_);
  progressRow->setContentsMargins(0, 0, 0, 0);
  progressRow->addWidget(progressLabel_, 0, 0, 1, 2);
  progressRow->addWidget(formProgress_, 1, 0);
  progressRow->addWidget(cancelButton_, 1, 1, 2, 1);
  progressRow->addWidget(runProgress_, 2, 0);
  progressPanel_->setVisible(false);

  // The top panel: buttons and options, then the strip of destination,
  // file type, selection and export.
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(button1_);
  buttons->addWidget(aboutButton_);
  buttons->addWidget(button2_);
  buttons->addStretch();
  auto* delimiterRow = new QHBoxLayout;
  delimiterRow->addWidget(MakeLabel("De&limiter", delimiterEdit_, this));
  delimiterRow->addWidget(delimiterEdit_);
  delimiterRow->addWidget(delimiterCombo_);
  delimiterRow->addStretch();
  auto* textOptions = new QVBoxLayout;
  textOptions->addWidget(fieldNameCheckBox_);
  textOptions->addLayout(delimiterRow);
  textOptions->addWidget(nullGroup_);
  textOptions->addStretch();
  auto* outputOptions = new QGridLayout;
  outputOptions->addWidget(MakeLabel("F&ormat", formatCombo_, this), 0, 0);
  outputOptions->addWidget(formatCombo_, 0, 1);
  outputOptions->addWidget(MakeLabel("Code &Page", codePageCombo_, this), 1, 0);
  outputOptions->addWidget(codePageCombo_, 1, 1);
  outputOptions->addWidget(MakeLabel("E&ncoding", encodingCombo_, this), 2, 0);
  outputOptions->addWidget(encodingCombo_, 2, 1);
  outputOptions->addWidget(rfc4180CheckBox_, 3, 0, 1, 2);
  outputOptions->addWidget(isoDatesCheckBox_, 4, 0, 1, 2);
  outputOptions->addWidget(deletedColumnCheckBox_, 5, 0, 1, 2);
  outputOptions->setRowStretch(6, 1);
  auto* options = new QHBoxLayout;
  options->addLayout(buttons);
  options->addWidget(dateGroup_);
  options->addLayout(textOptions);
  options->addLayout(outputOptions);
  options->addStretch();

  auto* strip = new QHBoxLayout;
  strip->addWidget(MakeLabel("&Destination", directoryEdit_, this));
  strip->addWidget(directoryEdit_, 1);
  strip->addWidget(button4_);
  strip->addSpacing(12);
  strip->addWidget(MakeLabel("File &Type:", edit1_, this));
  strip->addWidget(edit1_);
  strip->addSpacing(12);
  strip->addWidget(checkBox1_);
  strip->addSpacing(12);
  strip->addWidget(new QLabel("Records:", this));
  strip->addWidget(liveCheckBox_);
  strip->addWidget(deletedCheckBox_);
  strip->addSpacing(12);
  strip->addWidget(button3_);

  previewNote_ = new QLabel(this);
  previewNote_->setObjectName("PreviewNote");
  previewNote_->setWordWrap(true);
  previewNote_->setVisible(false);
  auto* previewPanel = new QWidget(this);
  auto* previewLayout = new QVBoxLayout(previewPanel);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  previewLayout->addWidget(previewNote_);
  previewLayout->addWidget(previewView_, 1);
  previewCount_ = new QLabel(this);
  previewCount_->setObjectName("PreviewCount");
  previewLayout->addWidget(previewCount_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("ListAndPreview");
  split->addWidget(listBox1_);
  split->addWidget(previewPanel);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 2);

  auto* main = new QVBoxLayout(this);
  main->addLayout(options);
  main->addLayout(strip);
  main->addWidget(progressPanel_);
  main->addWidget(split, 1);
  resize(980, 560);

  connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(button2_, &QPushButton::clicked, this, [this] { close(); });
  connect(aboutButton_, &QPushButton::clicked, this, [this] { AboutClick(); });
  connect(button3_, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(button4_, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(checkBox1_, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelExportClick(); });
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setObjectName("QuitShortcut");
  connect(quit, &QShortcut::activated, this, [this] { close(); });

  // The preview follows the selected form and every choice that changes its texts.
  connect(listBox1_, &QListWidget::currentRowChanged, this, [this] { RefreshPreview(); });
  for (QButtonGroup* group : {dateButtons_, nullButtons_})
    connect(group, &QButtonGroup::idClicked, this, [this] { RefreshPreview(); });
  for (QCheckBox* box : {fieldNameCheckBox_, liveCheckBox_, deletedCheckBox_, rfc4180CheckBox_, isoDatesCheckBox_,
                         deletedColumnCheckBox_})
    connect(box, &QCheckBox::toggled, this, [this] { RefreshPreview(); });
  for (QComboBox* combo : {codePageCombo_, encodingCombo_, formatCombo_})
    connect(combo, &QComboBox::activated, this, [this] { RefreshPreview(); });
  connect(formatCombo_, &QComboBox::activated, this, [this] { EnableTextChoices(); });
  connect(codePageCombo_, &QComboBox::activated, this, [this] {
    const int page = codePageCombo_->currentData().toInt();
    for (int i = 0; i < listBox1_->count() && i < static_cast<int>(state_.Entries.size()); ++i)
      ShowEntry(listBox1_->item(i), state_.Entries[static_cast<size_t>(i)], page);
  });
  connect(delimiterEdit_, &QLineEdit::editingFinished, this, [this] { RefreshPreview(); });
  connect(delimiterEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    delimiterCombo_->setCurrentIndex(CommonDelimiterIndex(BytesFromQ(text)));
  });
  connect(delimiterCombo_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kCommonDelimiters))) return;
    delimiterEdit_->setText(QString(QChar::fromLatin1(kCommonDelimiters[index].Delimiter)));
    RefreshPreview();
  });
  connect(preview_, &QAbstractItemModel::modelReset, this, [this] { ShowPreviewCount(); });
  connect(preview_, &QAbstractItemModel::rowsInserted, this, [this] { ShowPreviewCount(); });
}

template <typename F>
void TForm1::Handle(F&& op) {
  Guarded(logic_.Hooks, [&] {
    ControlsToState();
    state_.CloseRequested = false;
    // The controls show what the handler did, also when it ends with an error.
    struct Sync {
      TForm1* w;
      ~Sync() { w->StateToControls(); }
    } sync{this};
    op();
  });
  if (state_.CloseRequested) close();
}

void TForm1::OpenDatabase(const std::string& folder, const std::string& dictionary) {
  Handle([&] { logic_.OpenDatabase(state_, folder, dictionary); });
  RefreshPreview();
}

void TForm1::Button1Click() {
  Handle([&] { logic_.FindDatabase(state_); });
  RefreshPreview();
}

void TForm1::FolderDropped(const std::string& folder) {
  Handle([&] { logic_.FindDatabase(state_, folder); });
  RefreshPreview();
}

void TForm1::Button3Click() {
  if (runner_->Running()) return;
  std::optional<TExportJob> job;
  Handle([&] { job = logic_.StartExport(state_); });
  if (!job) return;
  SetExporting(true);
  runner_->Start(std::move(*job));
}

void TForm1::CancelExportClick() { runner_->Cancel(); }

void TForm1::ShowProgress() {
  if (!runner_->Running()) return;
  const TExportProgress p = runner_->Progress();
  progressLabel_->setText(QString::fromStdString("Form " + std::to_string(p.FormIndex + 1) + " of " +
                                                 std::to_string(p.FormCount) + ": ") +
                          ToDisplay(p.FormName) +
                          QString::fromStdString(", " + GroupedCount(p.RecordsRead) + " of " +
                                                 GroupedCount(p.RecordCount) + " records read"));
  // Progress bars count in thousandths, so that record counts beyond an int fit.
  auto permille = [](long long done, long long total) {
    return total <= 0 ? 0 : static_cast<int>(std::min<long long>(1000, done * 1000 / total));
  };
  formProgress_->setValue(permille(p.RecordsRead, p.RecordCount));
  runProgress_->setValue(p.RunRecordCount > 0 ? permille(p.RunRecordsRead, p.RunRecordCount)
                                              : static_cast<int>(p.FormIndex * 1000 / std::max<size_t>(1, p.FormCount)));
}

void TForm1::ExportFinished(bool showSummary) {
  if (!runner_->Running()) return;  // already collected (the window was closed)
  auto [job, outcomes] = runner_->Finish();
  SetExporting(false);
  if (showSummary) {
    Handle([&] { logic_.FinishExport(state_, job, outcomes); });
  } else {
    state_.Exporting = false;
  }
  RefreshPreview();
}

void TForm1::SetExporting(bool exporting) {
  // Nothing that the export reads, nor another database, can change under it.
  for (QWidget* w : std::initializer_list<QWidget*>{
           button1_, button3_, button4_, directoryEdit_, checkBox1_, liveCheckBox_, deletedCheckBox_, listBox1_,
           dateGroup_, fieldNameCheckBox_, delimiterEdit_, delimiterCombo_, nullGroup_, edit1_, codePageCombo_,
           encodingCombo_, rfc4180CheckBox_, isoDatesCheckBox_, deletedColumnCheckBox_, formatCombo_})
    w->setEnabled(!exporting);
  if (!exporting) EnableTextChoices();
  cancelButton_->setEnabled(exporting);
  preview_->SetFrozen(exporting);
  progressPanel_->setVisible(exporting);
  if (exporting) {
    progressLabel_->setText("Starting the export");
    formProgress_->setRange(0, 1000);
    formProgress_->setValue(0);
    runProgress_->setRange(0, 1000);
    runProgress_->setValue(0);
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
}

void TForm1::RefreshPreview() {
  if (runner_ == nullptr || runner_->Running()) return;  // the export has the database
  // A box set while the controls are filled would read back the ones not yet filled.
  if (filling_) return;
  ControlsToState();
  std::unique_ptr<TFormPreview> preview;
  std::string note;
  try {
    preview = logic_.MakePreview(state_, listBox1_->currentRow());
    if (preview) note = preview->Problem();
    if (preview && note.empty() && preview->SqlValues())
      note = logic_.Options(state_).Format == TOutputFormat::Xlsx ? kXlsxPreviewNote : kSqlPreviewNote;
  } catch (const std::exception& e) {
    note = e.what();  // the export of this form would fail the same way
  }
  previewNote_->setText(ToDisplay(note));
  previewNote_->setVisible(!note.empty());
  preview_->SetPreview(std::move(preview));
  if (preview_->canFetchMore(QModelIndex())) preview_->fetchMore(QModelIndex());
  ShowPreviewCount();
}

void TForm1::ShowPreviewCount() {
  const TFormPreview* p = preview_->Preview();
  if (p == nullptr || !p->Problem().empty()) {
    previewCount_->clear();
    return;
  }
  const long long total = MainWindowLogic::SelectedRows(state_, listBox1_->currentRow());
  previewCount_->setText(QString::fromStdString(
      PreviewCountText(preview_->rowCount(), total, p->AtEnd(), TPreviewModel::kLimit)));
}

void TForm1::EnableTextChoices() {
  const bool delimited = formatCombo_->currentIndex() <= 0;
  for (QWidget* w : std::initializer_list<QWidget*>{dateGroup_, fieldNameCheckBox_, delimiterEdit_, delimiterCombo_,
                                                    nullGroup_, edit1_,
                                                    encodingCombo_, rfc4180CheckBox_, isoDatesCheckBox_,
                                                    deletedColumnCheckBox_})
    w->setEnabled(delimited);
}

void TForm1::Button4Click() {
  Handle([&] { logic_.PickDestination(state_); });
}

void TForm1::CheckBox1Click() {
  Handle([&] { logic_.SelectAll(state_); });
}

void TForm1::AboutClick() {
  Guarded(logic_.Hooks, [&] {
    if (ShowAbout) ShowAbout();
  });
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The about box greets the user on the very first start only; after that
  // only the "About" button shows it.
  if (!state_.FirstStart) return;
  state_.FirstStart = false;
  QMetaObject::invokeMethod(this, [this] { AboutClick(); }, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (runner_->Running()) {
    bool stop = false;
    Guarded(logic_.Hooks, [&] { stop = logic_.Hooks.Ask && logic_.Hooks.Ask(kExportRunning); });
    if (!stop) {
      event->ignore();
      return;
    }
    runner_->Cancel();
    ExportFinished(false);
  }
  if (!closed_) {
    closed_ = true;
    Guarded(logic_.Hooks, [&] {
      ControlsToState();
      GeometryToState();
      logic_.Close(state_);
    });
  }
  event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!runner_->Running() && DroppedFolder(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<std::string> folder = DroppedFolder(event->mimeData());
  if (!folder || runner_->Running()) return;
  event->acceptProposedAction();
  // The dialog opens after the drop has ended, not inside it.
  QMetaObject::invokeMethod(this, [this, f = *folder] { FolderDropped(f); }, Qt::QueuedConnection);
}

void TForm1::ControlsToState() {
  state_.DirectoryText = PathFromQ(directoryEdit_->text());
  state_.FileType = PathFromQ(edit1_->text());
  state_.DelimiterText = BytesFromQ(delimiterEdit_->text());
  state_.TextQualifier = fieldNameCheckBox_->isChecked();
  state_.DateIndex = dateButtons_->checkedId();
  state_.NullIndex = nullButtons_->checkedId();
  state_.SelectAll = checkBox1_->isChecked();
  state_.Live = liveCheckBox_->isChecked();
  state_.Deleted = deletedCheckBox_->isChecked();
  if (codePageCombo_->currentIndex() >= 0) state_.CodePage = codePageCombo_->currentData().toInt();
  state_.EncodingIndex = encodingCombo_->currentIndex();
  state_.Rfc4180 = rfc4180CheckBox_->isChecked();
  state_.IsoDates = isoDatesCheckBox_->isChecked();
  state_.DeletedColumn = deletedColumnCheckBox_->isChecked();
  state_.FormatIndex = formatCombo_->currentIndex();
  if (listBox1_->count() == static_cast<int>(state_.Entries.size())) {
    for (int i = 0; i < listBox1_->count(); ++i)
      state_.Entries[static_cast<size_t>(i)].Checked = listBox1_->item(i)->checkState() == Qt::Checked;
  }
}

void TForm1::StateToControls() {
  filling_ = true;
  struct Filled {
    bool& filling;
    ~Filled() { filling = false; }
  } filled{filling_};
  try {
    setWindowTitle(ToDisplay(state_.Caption));
    directoryEdit_->setText(PathToQ(state_.DirectoryText));
    edit1_->setText(PathToQ(state_.FileType));
    delimiterEdit_->setText(QString::fromLatin1(state_.DelimiterText.data(),
                                                static_cast<qsizetype>(state_.DelimiterText.size())));
    delimiterCombo_->setCurrentIndex(CommonDelimiterIndex(state_.DelimiterText));
    fieldNameCheckBox_->setChecked(state_.TextQualifier);
    if (QAbstractButton* b = dateButtons_->button(state_.DateIndex)) b->setChecked(true);
    if (QAbstractButton* b = nullButtons_->button(state_.NullIndex)) b->setChecked(true);
    checkBox1_->setChecked(state_.SelectAll);
    liveCheckBox_->setChecked(state_.Live);
    deletedCheckBox_->setChecked(state_.Deleted);
    codePageCombo_->setCurrentIndex(codePageCombo_->findData(state_.CodePage));
    encodingCombo_->setCurrentIndex(state_.EncodingIndex);
    rfc4180CheckBox_->setChecked(state_.Rfc4180);
    isoDatesCheckBox_->setChecked(state_.IsoDates);
    deletedColumnCheckBox_->setChecked(state_.DeletedColumn);
    formatCombo_->setCurrentIndex(state_.FormatIndex);
    EnableTextChoices();

    bool same = listBox1_->count() == static_cast<int>(state_.Entries.size());
    for (int i = 0; same && i < listBox1_->count(); ++i)
      same = listBox1_->item(i)->data(Qt::UserRole).toString() == ToDisplay(state_.Entries[static_cast<size_t>(i)].Text);
    if (!same) {
      listBox1_->clear();
      for (const TListEntry& entry : state_.Entries) {
        auto* item = new QListWidgetItem(listBox1_);
        item->setData(Qt::UserRole, ToDisplay(entry.Text));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      }
    }
    for (int i = 0; i < listBox1_->count(); ++i)
      ShowEntry(listBox1_->item(i), state_.Entries[static_cast<size_t>(i)], state_.CodePage);
    for (int i = 0; i < listBox1_->count(); ++i)
      listBox1_->item(i)->setCheckState(state_.Entries[static_cast<size_t>(i)].Checked ? Qt::Checked
                                                                                        : Qt::Unchecked);
    if (state_.FocusList) {
      state_.FocusList = false;
      listBox1_->setFocus();
      if (listBox1_->count() > 0 && listBox1_->currentRow() < 0) listBox1_->setCurrentRow(0);
    }
  } catch (...) {
    // Filling the controls only fails when memory runs out; the state stays right.
  }
}

void TForm1::StateToGeometry() {
  // None remembered: the design size.
  if (state_.WindowWidth > 0 && state_.WindowHeight > 0) {
    const QRect remembered(state_.WindowLeft, state_.WindowTop, state_.WindowWidth, state_.WindowHeight);
    // A place on a screen that is no longer there is not taken; the size is,
    // within what the largest screen holds.
    bool onScreen = false;
    QSize room;
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QRect available = screen->availableGeometry();
      onScreen = onScreen || available.intersects(remembered);
      room = room.expandedTo(available.size());
    }
    QSize size = remembered.size().expandedTo(minimumSizeHint());
    if (room.isValid()) size = size.boundedTo(room);
    resize(size);
    if (onScreen) move(remembered.topLeft());
  }
  if (state_.WindowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::GeometryToState() {
  state_.WindowMaximized = isMaximized();
  // A maximised window keeps the place and size it had before.
  if (state_.WindowMaximized || isMinimized()) return;
  state_.WindowLeft = pos().x();
  state_.WindowTop = pos().y();
  state_.WindowWidth = width();
  state_.WindowHeight = height();
}
