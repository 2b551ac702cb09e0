// The real windows under the offscreen platform, driven through their controls.
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QScreen>
#include <QGuiApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QProgressBar>
#include <QTableView>
#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>
#include <filesystem>
#include <gtest/gtest.h>

#include "desktop/qt/aboutbox.h"
#include "desktop/qt/dbsel.h"
#include "desktop/qt/desktopapp.h"
#include "desktoptest.h"
#include "common/inifile.h"
#include "export/inspect/formpreview.h"
#include "desktop/qt/mainwindow.h"
#include "desktop/qt/previewmodel.h"
#include "desktop/qt/summarydialog.h"
#include "desktop/logic/viewmodel.h"

using desktoptest::HookLog;

namespace {

template <typename T>
T* Child(QWidget& w, const char* name) {
  // EXPECT rather than ASSERT, because ASSERT cannot return a value from a function that is not
  // void. A missing child is recorded as a failure and null is returned, which callers such as the
  // caption loop check.
  T* c = w.findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

void Click(QWidget& w, const char* name) {
  QAbstractButton* b = w.findChild<QAbstractButton*>(name);
  // Click is void, so ASSERT is allowed here; on failure it returns from Click alone.
  ASSERT_NE(b, nullptr) << name;
  // Near the left edge: a check box stretched by its layout takes clicks only
  // on its box and caption.
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

// A button's caption as shown, without the marker of its keyboard accelerator.
QString Caption(const QAbstractButton* b) { return b->text().remove('&'); }

// The entries of a list: the forms list's names (without their counts), the dialog's texts.
QStringList Texts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) {
    // Items of the forms list carry the bare form name under UserRole. Items of the dialog carry
    // no such data, so their shown text is used instead.
    const QVariant name = list->item(i)->data(Qt::UserRole);
    texts << (name.isValid() ? name.toString() : list->item(i)->text());
  }
  return texts;
}

void Settle() {
  // Three passes, so that work posted while the first batch of events is handled also runs before
  // a test checks the result.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A 4.x database "Sales" with two forms of one text field.
class Windows : public testing::Test {
 protected:
  void SetUp() override {
    // The '-' before Gone makes it the deleted record. The list counts 2 live records and 1
    // deleted, and an export with Deleted ticked writes it as Gone.
    detest::WriteDatabase(
        dbDir.Path(),
        desktoptest::Database(3, "Sales",
                              {desktoptest::NamesForm("Customers", "CUSTOMER.DBM", {"Smith", "-Gone", "Jones"}),
                               desktoptest::NamesForm("orders", "ORDERS.DBM", {"A100"})}));
  }

  // Every window of a test reads and writes its settings only inside the test's own three folders.
  TDesktopPlaces Places() const { return {programDir.Path(), configDir.Path(), documentsDir.Path()}; }

  // The test's answers and records for a window: hooks, summaries, no about box.
  void Attach(TForm1& w) {
    hooks.Attach(w.Hooks());
    w.ShowAbout = nullptr;
    w.Logic().ShowSummary = [this](const TExportSummary& summary) { summaries.push_back(summary); };
  }

  detest::TempFolder programDir;
  detest::TempFolder configDir;
  detest::TempFolder documentsDir;
  detest::TempFolder dbDir;
  detest::TempFolder outDir;
  HookLog hooks;
  std::vector<TExportSummary> summaries;
};

// Turns the event loop until the window's export has ended.
void WaitForExport(TForm1& w) {
  while (w.Exporting()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Gives whatever the end of the export queued a chance to run before the test reads summaries or
  // controls.
  Settle();
}

TEST_F(Windows, MainWindowHasTheNamedControls) {
  TForm1 w(Places());
  // Before any database is opened, the title is the program's own name.
  EXPECT_EQ(w.windowTitle(), "DataEase Data Extraction - Veldrune 2009");
  struct Named {
    const char* Name;
    const char* Caption;
  };
  // Object names paired with the captions shown, compared without the accelerator marker.
  for (const Named& n : {Named{"Button1", "Find Database"}, Named{"Button2", "Quit"}, Named{"Button3", "Export Data"},
                         Named{"Button4", "..."}, Named{"AboutButton", "About"}, Named{"CheckBox1", "Select All"},
                         Named{"FieldNameCheckBox", "Text Qualifier"}, Named{"LiveCheckBox", "Live"},
                         Named{"DeletedCheckBox", "Deleted"}}) {
    if (auto* b = Child<QAbstractButton>(w, n.Name)) EXPECT_EQ(Caption(b), n.Caption);
  }
  EXPECT_TRUE(Child<QCheckBox>(w, "LiveCheckBox")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(w, "DeletedCheckBox")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(w, "FieldNameCheckBox")->isChecked());
  // The date buttons are found inside their group in creation order: the first is the British
  // default, the third the metric style.
  auto* dates = Child<QGroupBox>(w, "DateRadioGroup");
  EXPECT_EQ(dates->title(), "Output Dates");
  const auto dateButtons = dates->findChildren<QRadioButton*>();
  ASSERT_EQ(dateButtons.size(), 3);
  EXPECT_EQ(dateButtons[0]->text().remove('&'), "British Dates (dd/mm/yyyy)");
  EXPECT_TRUE(dateButtons[0]->isChecked());
  EXPECT_EQ(dateButtons[2]->text().remove('&'), "Metric Dates (yyyy/mm/dd)");
  auto* nulls = Child<QGroupBox>(w, "NumericNullRadioGroup");
  EXPECT_EQ(nulls->title(), "Numeric Null Values");
  ASSERT_EQ(nulls->findChildren<QRadioButton*>().size(), 2);
  EXPECT_EQ(nulls->findChildren<QRadioButton*>()[1]->text().remove('&'), "Blank");
  auto* delimiter = Child<QLineEdit>(w, "DelimiterEdit");
  EXPECT_EQ(delimiter->text(), ",");
  // The delimiter is a single character and the file type at most three, as the line edits'
  // maximum lengths enforce.
  EXPECT_EQ(delimiter->maxLength(), 1);
  auto* fileType = Child<QLineEdit>(w, "Edit1");
  EXPECT_EQ(fileType->text(), "csv");
  EXPECT_EQ(fileType->maxLength(), 3);
  auto* directory = Child<QLineEdit>(w, "DirectoryEdit");
  EXPECT_FALSE(directory->isReadOnly());
  // With no settings file yet, the destination defaults to the documents folder.
  EXPECT_EQ(directory->text().toStdString(), documentsDir.Path());
  for (const char* name : {"Button1", "Button3", "FieldNameCheckBox", "DelimiterEdit", "DateRadioGroup",
                           "NumericNullRadioGroup", "DirectoryEdit", "Edit1", "LiveCheckBox", "DeletedCheckBox"})
    EXPECT_FALSE(Child<QWidget>(w, name)->toolTip().isEmpty()) << name;
  EXPECT_EQ(Child<QListWidget>(w, "ListBox1")->count(), 0);
}

TEST_F(Windows, ExportDataClickedWritesTheTickedForms) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  EXPECT_EQ(w.windowTitle(), "DataEase Data Extraction: Sales");
  auto* list = Child<QListWidget>(w, "ListBox1");
  // Texts reads the bare names, while item text adds the counts. Customers holds 2 live records
  // and 1 deleted.
  ASSERT_EQ(Texts(list), (QStringList{"Customers", "orders"}));
  EXPECT_EQ(list->item(0)->text(), "Customers  (2 live records, 1 deleted)");
  EXPECT_EQ(list->item(1)->text(), "orders  (1 record)");
  EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);

  hooks.FolderAnswer = outDir.Path();
  // Button4 asks the hooks for a folder, starting at the current destination. The answer then
  // fills the destination box.
  Click(w, "Button4");
  EXPECT_EQ(hooks.FolderBases, std::vector<std::string>{documentsDir.Path()});
  EXPECT_EQ(Child<QLineEdit>(w, "DirectoryEdit")->text().toStdString(), outDir.Path());

  list->item(0)->setCheckState(Qt::Checked);
  Child<QLineEdit>(w, "DelimiterEdit")->setText(";");
  // Ticking Text Qualifier quotes the heading line as well, and Deleted brings the deleted record
  // into the file.
  Click(w, "FieldNameCheckBox");
  Click(w, "DeletedCheckBox");
  // The export runs in the background, so the test turns the event loop until it ends before
  // reading any result.
  Click(w, "Button3");
  WaitForExport(w);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Exports complete.");
  EXPECT_EQ(summaries[0].Lines, std::vector<std::string>{"Customers: 3 records written to " + outDir.File("Customers.csv")});
  EXPECT_TRUE(hooks.Errors.empty());
  // Lines end in CR LF. The ';' delimiter never shows because the form has only one field.
  EXPECT_EQ(detest::ReadFile(outDir.File("Customers.csv")), "\"Name\"\r\n\"Smith\"\r\n\"Gone\"\r\n\"Jones\"\r\n");
  // orders was not ticked, so no file of it may appear.
  EXPECT_FALSE(std::filesystem::exists(outDir.File("orders.csv")));
  EXPECT_TRUE(Child<QPushButton>(w, "Button3")->isEnabled());
}

TEST_F(Windows, TypedDestinationIsUsedAndChecked) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  Child<QListWidget>(w, "ListBox1")->item(1)->setCheckState(Qt::Checked);
  auto* destination = Child<QLineEdit>(w, "DirectoryEdit");
  destination->clear();
  // Typed key by key rather than set, so the window gets the text as a user's edit.
  QTest::keyClicks(destination, QString::fromStdString(outDir.Path() + "missing"));
  // A destination that does not exist is made when the user says so.
  hooks.Answer = false;
  Click(w, "Button3");
  WaitForExport(w);
  EXPECT_TRUE(hooks.Errors.empty());
  // The question names the typed folder. With the answer no, nothing is made: there is no error,
  // no summary and no folder.
  EXPECT_EQ(hooks.Questions,
            std::vector<std::string>{"The destination folder " + outDir.Path() + "missing does not exist. Create it?"});
  EXPECT_TRUE(summaries.empty());
  EXPECT_FALSE(std::filesystem::exists(outDir.File("missing")));
  hooks.Answer = true;
  Click(w, "Button3");
  WaitForExport(w);
  ASSERT_EQ(summaries.size(), 1u);
  // With the answer yes, the folder is made and the form is written into it. With Text Qualifier
  // off the heading is bare, while the value is still quoted.
  EXPECT_EQ(detest::ReadFile(outDir.File("missing/orders.csv")), "Name\r\n\"A100\"\r\n");
  summaries.clear();
  destination->clear();
  // A destination that exists is used without any question.
  QTest::keyClicks(destination, QString::fromStdString(outDir.Path()));
  Click(w, "Button3");
  WaitForExport(w);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(detest::ReadFile(outDir.File("orders.csv")), "Name\r\n\"A100\"\r\n");
}

// A database whose form Big holds 1,000,000 records, and a window with it open.
class MillionRecords : public Windows {
 protected:
  static constexpr int32_t kMillion = 1000000;

  // Windows::SetUp is not called, so no Sales database is written. This fixture opens its own
  // database in bigDir.
  void SetUp() override {
    const detest::FormSpec big = desktoptest::BigForm("Big", "BIG.DBM", kMillion);
    detest::WriteDatabase(bigDir.Path(), desktoptest::Database(3, "Large", {big, desktoptest::NamesForm("Small", "SMALL.DBM", {"S"})}));
    // The definition alone holds only the count; this writes the million data records, each with
    // the value Row.
    desktoptest::WriteBigDataFile(bigDir.Path(), big, "Row");
    Attach(w);
    w.show();
    // w is a member, so it was built before SetUp, after the base's folders and bigDir it uses.
    w.OpenDatabase(bigDir.Path(), "RDRRAAAA.DBM");
    // Set directly, without typing, because this folder already exists and needs no question.
    Child<QLineEdit>(w, "DirectoryEdit")->setText(QString::fromStdString(outDir.Path()));
  }

  // The worker waits at its first report after a block, until the export is
  // asked to stop: the window's thread then does what the test asks meanwhile.
  void HoldTheWorkerUntilCancelled() {
    // WorkerProgress runs on the worker thread. Reports with no records read yet are skipped.
    // exchange returns the previous value, so only the first report after a block holds; every
    // later report returns at once.
    w.Runner().WorkerProgress = [this](const TExportProgress& p) {
      if (p.RecordsRead == 0 || held.exchange(true)) return;
      while (!w.Runner().CancelRequested()) std::this_thread::yield();
    };
  }

  // Turns the event loop until `done` holds.
  template <typename F>
  static void TurnUntil(F done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  detest::TempFolder bigDir;
  TForm1 w{Places()};
  // Written by the worker and read by the window's thread, hence atomic.
  std::atomic<bool> held{false};
};

TEST_F(MillionRecords, ExportRunsInTheBackgroundShowsProgressAndCanBeCancelled) {
  Child<QListWidget>(w, "ListBox1")->item(0)->setCheckState(Qt::Checked);
  HoldTheWorkerUntilCancelled();
  int ticks = 0;
  // A zero-interval timer fires on each turn of the event loop, so the count of ticks shows that
  // the window's thread kept running while the worker was held.
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();

  Click(w, "Button3");
  ASSERT_TRUE(w.Exporting());
  EXPECT_FALSE(Child<QPushButton>(w, "Button3")->isEnabled());  // no second export
  EXPECT_FALSE(Child<QPushButton>(w, "Button1")->isEnabled());  // no other database
  // Nothing the export reads can change under it.
  const std::vector<const char*> locked = {
      "Button4",          "DirectoryEdit",   "CheckBox1",        "LiveCheckBox",          "DeletedCheckBox",
      "ListBox1",         "DateRadioGroup",  "FieldNameCheckBox", "DelimiterEdit",        "DelimiterCombo",
      "NumericNullRadioGroup", "Edit1",      "CodePageCombo",    "EncodingCombo",         "Rfc4180CheckBox",
      "IsoDatesCheckBox", "DeletedColumnCheckBox", "FormatCombo"};
  // Every input the export reads is greyed for as long as it runs.
  for (const char* name : locked) EXPECT_FALSE(Child<QWidget>(w, name)->isEnabled()) << name;
  EXPECT_TRUE(Child<QPushButton>(w, "CancelExportButton")->isEnabled());
  EXPECT_TRUE(Child<QWidget>(w, "ProgressPanel")->isVisible());
  // While the worker holds after its first block, the event loop turns and shows its progress.
  auto* label = Child<QLabel>(w, "ProgressLabel");
  // Waits for a report with a nonzero count: the " 0 of" test rules out a text still showing the
  // start.
  TurnUntil([&] { return label->text().contains("of 1,000,000 records read") && !label->text().contains(" 0 of"); });
  const int ticksDuringExport = ticks;
  // Three more ticks after the progress appeared show that the loop keeps turning while the export
  // is held.
  TurnUntil([&] { return ticks > ticksDuringExport + 2; });
  EXPECT_TRUE(w.Exporting());
  // The one ticked form is index 0, shown as "Form 1 of 1".
  EXPECT_TRUE(label->text().startsWith("Form 1 of 1: Big, ")) << label->text().toStdString();
  EXPECT_GT(Child<QProgressBar>(w, "FormProgress")->value(), 0);
  EXPECT_LT(Child<QProgressBar>(w, "FormProgress")->value(), 1000);
  // With a single form, the run's progress bar equals the form's.
  EXPECT_EQ(Child<QProgressBar>(w, "RunProgress")->value(), Child<QProgressBar>(w, "FormProgress")->value());

  // The cancel request releases the held worker, which then stops the export.
  Click(w, "CancelExportButton");
  WaitForExport(w);
  timer.stop();
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Export cancelled.");
  ASSERT_EQ(summaries[0].Lines.size(), 1u);
  // How many records were read before the cancel depends on the block size, so only the start and
  // the end of the line are checked.
  EXPECT_EQ(summaries[0].Lines[0].rfind("Big: cancelled after ", 0), 0u) << summaries[0].Lines[0];
  EXPECT_NE(summaries[0].Lines[0].find("of 1,000,000 records; " + outDir.File("Big.csv") +
                                        " not written, no file of that name was made"),
            std::string::npos)
      << summaries[0].Lines[0];
  EXPECT_FALSE(std::filesystem::exists(outDir.File("Big.csv")));
  // The window is usable again, and a second export runs to its end.
  EXPECT_TRUE(Child<QPushButton>(w, "Button3")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(w, "Button1")->isEnabled());
  for (const char* name : locked) EXPECT_TRUE(Child<QWidget>(w, name)->isEnabled()) << name;
  EXPECT_FALSE(Child<QWidget>(w, "ProgressPanel")->isVisible());
  // The second run gets no hook, so nothing holds the worker.
  w.Runner().WorkerProgress = nullptr;
  Click(w, "Button3");
  WaitForExport(w);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[1].Heading, "Exports complete.");
  EXPECT_EQ(summaries[1].Lines, std::vector<std::string>{"Big: 1,000,000 records written to " + outDir.File("Big.csv")});
  // The heading is "Name" plus CR LF, 6 bytes. Each record is "Row" in quotes plus CR LF, 7 bytes.
  // The total is 6 + 7,000,000.
  EXPECT_EQ(std::filesystem::file_size(outDir.File("Big.csv")), 6u + 7u * kMillion);  // Name, then "Row"
}

TEST_F(MillionRecords, ClosingDuringAnExportAsksFirst) {
  Child<QListWidget>(w, "ListBox1")->item(0)->setCheckState(Qt::Checked);
  HoldTheWorkerUntilCancelled();
  Click(w, "Button3");
  // Closes only once the worker is held, so the close falls in the middle of the export.
  TurnUntil([&] { return held.load(); });
  int asked = 0;
  bool answer = false;
  // Replaces the window's own question. Each close counts as one asking, and the answer is set
  // before each close.
  w.AskClose = [&] {
    ++asked;
    return answer;
  };
  w.close();
  // Answering no keeps the window and the export, and no cancel is requested.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Exporting());
  EXPECT_FALSE(w.Runner().CancelRequested());
  answer = true;
  // Answering yes stops the export and closes the window without any summary, and no partial
  // Big.csv is left.
  w.close();
  Settle();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.Exporting());  // no thread outlives the export
  Settle();
  EXPECT_TRUE(summaries.empty());
  EXPECT_FALSE(std::filesystem::exists(outDir.File("Big.csv")));
  // Closing, even mid-export, writes the settings to the config folder.
  EXPECT_TRUE(std::filesystem::exists(configDir.File("veldrune.ini")));
}

TEST_F(MillionRecords, PreviewReadsOnlyTheRecordsItShows) {
  auto* list = Child<QListWidget>(w, "ListBox1");
  EXPECT_EQ(list->item(0)->text(), "Big  (1,000,000 records)");
  // The first form becomes current when the database opens, so its preview is already loaded.
  EXPECT_EQ(list->currentRow(), 0);
  auto* view = Child<QTableView>(w, "PreviewView");
  auto* count = Child<QLabel>(w, "PreviewCount");
  ASSERT_NE(w.Preview()->Preview(), nullptr);
  // Only one batch is read at first: the number of records read equals the number of rows shown.
  EXPECT_EQ(w.Preview()->rowCount(), TPreviewModel::kBatch);
  EXPECT_EQ(count->text(), "Showing 50 of 1,000,000 records; scroll down for more.");
  EXPECT_EQ(w.Preview()->Preview()->RecordsRead(), TPreviewModel::kBatch);
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "Name");
  EXPECT_EQ(view->model()->data(view->model()->index(0, 0)).toString(), "\"Row\"");
  // Scrolling to the end fetches one more batch, and never more than the limit.
  for (int i = 0; i < 20 && w.Preview()->canFetchMore(QModelIndex()); ++i) w.Preview()->fetchMore(QModelIndex());
  // With the texts' numbers, 50 rows are loaded, nine more fetches reach 500, and then
  // canFetchMore is false. The cap of 20 keeps the loop finite either way.
  EXPECT_EQ(w.Preview()->rowCount(), TPreviewModel::kLimit);
  EXPECT_EQ(w.Preview()->Preview()->RecordsRead(), TPreviewModel::kLimit);
  EXPECT_EQ(count->text(), "Showing 500 of 1,000,000 records: the preview stops at 500; the export writes them all.");
  list->setCurrentRow(1);
  // Choosing another form replaces the preview. A form with a single record gets the singular
  // text.
  EXPECT_EQ(w.Preview()->rowCount(), 1);
  EXPECT_EQ(count->text(), "Showing the only record.");
  EXPECT_EQ(view->model()->data(view->model()->index(0, 0)).toString(), "\"S\"");
}

TEST_F(Windows, PreviewFollowsTheFormAndTheChoices) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  auto* model = Child<QTableView>(w, "PreviewView")->model();
  // Reads the model afresh on each call, so it sees the rows after every change made through the
  // controls.
  auto column = [&] {
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r) texts << model->data(model->index(r, 0)).toString();
    return texts;
  };
  // Deleted records are left out by default, so Gone is missing until the Deleted box is ticked.
  EXPECT_EQ(column(), (QStringList{"\"Smith\"", "\"Jones\""}));
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Name");
  Click(w, "DeletedCheckBox");
  EXPECT_EQ(column(), (QStringList{"\"Smith\"", "\"Gone\"", "\"Jones\""}));
  Click(w, "FieldNameCheckBox");
  // Text Qualifier quotes the column heading of the preview, too.
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "\"Name\"");
  Child<QListWidget>(w, "ListBox1")->setCurrentRow(1);
  EXPECT_EQ(column(), QStringList{"\"A100\""});
  EXPECT_FALSE(Child<QLabel>(w, "PreviewNote")->isVisible());
}

// Chooses the entry `text` of a combo box as a user does (activated is sent).
void Choose(QWidget& w, const char* name, const QString& text) {
  auto* combo = w.findChild<QComboBox*>(name);
  ASSERT_NE(combo, nullptr) << name;
  const int index = combo->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice. So the
  // test emits it to reach the window's handlers.
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

TEST_F(Windows, OutputChoicesHaveTooltipsAndThePreviewFollowsThem) {
  detest::TempFolder accented;
  detest::WriteDatabase(accented.Path(),
                        desktoptest::Database(3, "Kunden", {desktoptest::NamesForm("Names", "NAMES.DBM",
                                                                                   {"M\x81ller", "\x9B" "re"})}));
  TForm1 w(Places());
  Attach(w);
  w.show();
  for (const char* name : {"CodePageCombo", "EncodingCombo", "Rfc4180CheckBox", "IsoDatesCheckBox",
                           "DeletedColumnCheckBox", "FormatCombo"})
    EXPECT_FALSE(Child<QWidget>(w, name)->toolTip().isEmpty()) << name;
  w.OpenDatabase(accented.Path(), "RDRRAAAA.DBM");
  // Release 3's default code page is chosen on open.
  EXPECT_EQ(Child<QComboBox>(w, "CodePageCombo")->currentText(), "437");  // the 4.x default
  auto* model = Child<QTableView>(w, "PreviewView")->model();
  auto column = [&] {
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r) texts << model->data(model->index(r, 0)).toString();
    return texts;
  };
  // With UTF-8 the export converts the text itself, so the preview shows the converted values.
  Choose(w, "EncodingCombo", "UTF-8");
  EXPECT_EQ(column(), (QStringList{QString::fromUtf8("\"Müller\""), QString::fromUtf8("\"¢re\"")}));
  Choose(w, "CodePageCombo", "850");
  // The forms list reads names in the chosen code page too.
  EXPECT_TRUE(Child<QListWidget>(w, "ListBox1")->item(0)->text().startsWith("Names"));
  // The first value reads the same under 437 and 850, the second does not. The change shows that
  // the new code page reaches the preview.
  EXPECT_EQ(column(), (QStringList{QString::fromUtf8("\"Müller\""), QString::fromUtf8("\"øre\"")}));
  EXPECT_FALSE(Child<QLabel>(w, "PreviewNote")->isVisible());
  // Choosing the SQL format shows a preview note and sets FormatIndex 1, while the code page stays
  // live.
  Choose(w, "FormatCombo", "SQLite database");
  EXPECT_TRUE(Child<QLabel>(w, "PreviewNote")->isVisible());
  EXPECT_EQ(Child<QLabel>(w, "PreviewNote")->text().toStdString(), kSqlPreviewNote);
  EXPECT_EQ(w.State().FormatIndex, 1);
  EXPECT_EQ(w.State().CodePage, 850);
  // The choices of delimited text do not apply to an SQL format.
  for (const char* name : {"DelimiterEdit", "EncodingCombo", "Rfc4180CheckBox", "DateRadioGroup"})
    EXPECT_FALSE(Child<QWidget>(w, name)->isEnabled()) << name;
  EXPECT_TRUE(Child<QWidget>(w, "CodePageCombo")->isEnabled());
  // The workbook's note says how its cells are typed.
  Choose(w, "FormatCombo", "Excel workbook");
  EXPECT_EQ(Child<QLabel>(w, "PreviewNote")->text().toStdString(), kXlsxPreviewNote);
  EXPECT_EQ(w.State().FormatIndex, 3);
  EXPECT_FALSE(Child<QWidget>(w, "DelimiterEdit")->isEnabled());
  Choose(w, "FormatCombo", "Delimited text");
  EXPECT_TRUE(Child<QWidget>(w, "DelimiterEdit")->isEnabled());
}

TEST_F(Windows, PreviewOfAFormThatCannotBeReadSaysWhy) {
  // The orders form keeps its definition but loses its data file.
  std::filesystem::remove(dbDir.File("ORDERS.DBM"));
  TForm1 w(Places());
  Attach(w);
  w.show();
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  Child<QListWidget>(w, "ListBox1")->setCurrentRow(1);
  auto* note = Child<QLabel>(w, "PreviewNote");
  // The note names the missing file, the preview stays empty, and no error dialog is raised.
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->text().contains("ORDERS.DBM")) << note->text().toStdString();
  EXPECT_EQ(Child<QTableView>(w, "PreviewView")->model()->rowCount(), 0);
  EXPECT_TRUE(hooks.Errors.empty());
}

TEST_F(Windows, FolderDroppedOnTheWindowOpensTheDialogThere) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  std::vector<std::string> startedAt;
  // Stands in for the modal dialog: it records where each call started and chooses Sales at once.
  w.Logic().ChooseDatabase = [&](const std::string& start) {
    startedAt.push_back(start);
    return TDatabaseChoice{dbDir.Path(), "RDRRAAAA.DBM"};
  };
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dbDir.Path()))});
  const QPoint at(20, 20);
  // Built on the stack and sent synchronously, so the event's accepted flag can be read right
  // after.
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &drop);
  Settle();
  // The drop does not open a database directly; it starts the chooser at the dropped folder.
  EXPECT_EQ(startedAt, std::vector<std::string>{dbDir.Path()});
  EXPECT_EQ(Texts(Child<QListWidget>(w, "ListBox1")), (QStringList{"Customers", "orders"}));
  // A dropped file names its folder.
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dbDir.File("RDRRAAAA.DBM")))});
  QDragEnterEvent fileEnter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &fileEnter);
  EXPECT_TRUE(fileEnter.isAccepted());
  QDropEvent fileDrop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &fileDrop);
  Settle();
  EXPECT_EQ(startedAt, (std::vector<std::string>{dbDir.Path(), dbDir.Path()}));
}

TEST_F(Windows, SummaryDialogShowsTheLinesAndOpensTheOutputFolder) {
  TExportSummaryDialog d;
  std::vector<std::string> opened;
  // Stands in for the file manager; returning true reports that it opened.
  d.OpenFolder = [&](const std::string& folder) {
    opened.push_back(folder);
    return true;
  };
  TExportSummary summary;
  summary.Heading = "Exports complete.";
  summary.Lines = {"A: 1 record written to /out/A.csv", "B: 2 records written to /out/B.csv"};
  summary.OutputFolder = "/out/";
  d.SetSummary(summary);
  EXPECT_EQ(Child<QLabel>(d, "SummaryHeading")->text(), "Exports complete.");
  // The lines are joined with newlines, without a trailing one.
  EXPECT_EQ(Child<QPlainTextEdit>(d, "SummaryLines")->toPlainText(),
            "A: 1 record written to /out/A.csv\nB: 2 records written to /out/B.csv");
  Click(d, "OpenFolderButton");
  EXPECT_EQ(opened, std::vector<std::string>{"/out/"});
}

TEST_F(Windows, SelectAllClickedTicksTheList) {
  TForm1 w(Places());
  w.ShowAbout = nullptr;
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  // The first click ticks every form and the second unticks them all, with the window never shown.
  Click(w, "CheckBox1");
  auto* list = Child<QListWidget>(w, "ListBox1");
  EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
  Click(w, "CheckBox1");
  EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
}

TEST_F(Windows, FormThatCannotBeExportedIsMarkedRefusedAndTheWindowCarriesOn) {
  for (const auto& f : std::filesystem::directory_iterator(dbDir.Path())) {
    const std::string name = f.path().filename().string();
    // Keeps CUSTOMER.DBM and removes the other files whose names start with CUSTOMER. Reading
    // Customers' definition then fails.
    if (name.rfind("CUSTOMER", 0) == 0 && name != "CUSTOMER.DBM") std::filesystem::remove(f.path());
  }
  TForm1 w(Places());
  Attach(w);
  w.show();
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  hooks.FolderAnswer = outDir.Path();
  Click(w, "Button4");
  auto* list = Child<QListWidget>(w, "ListBox1");
  const QString marked = list->item(0)->text();
  EXPECT_TRUE(marked.startsWith("Customers  (cannot be exported: its definition cannot be read: ")) << marked.toStdString();
  EXPECT_TRUE(marked.contains("CUSTOMER")) << marked.toStdString();
  // The refused entry's tooltip repeats its full text, so a reason cut off in the list can still
  // be read.
  EXPECT_EQ(list->item(0)->toolTip(), marked);
  EXPECT_EQ(list->item(1)->text(), "orders  (1 record)");
  list->item(0)->setCheckState(Qt::Checked);
  list->item(1)->setCheckState(Qt::Checked);
  Click(w, "Button3");
  WaitForExport(w);
  // One ticked form that cannot be exported stops the whole run: one error names it, and not even
  // orders is written.
  ASSERT_EQ(hooks.Errors.size(), 1u);
  EXPECT_EQ(hooks.Errors[0].rfind("These ticked forms cannot be exported; untick them first:\nCustomers: its definition "
                                  "cannot be read: ",
                                  0),
            0u)
      << hooks.Errors[0];
  EXPECT_TRUE(summaries.empty());
  EXPECT_FALSE(std::filesystem::exists(outDir.File("Customers.csv")));
  EXPECT_FALSE(std::filesystem::exists(outDir.File("orders.csv")));
  // Untick it, and the other form goes.
  list->item(0)->setCheckState(Qt::Unchecked);
  Click(w, "Button3");
  WaitForExport(w);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Lines, std::vector<std::string>{"orders: 1 record written to " + outDir.File("orders.csv")});
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(detest::ReadFile(outDir.File("orders.csv")), "Name\r\n\"A100\"\r\n");
}

TEST_F(Windows, SummaryLinesWrapAndCanBeCopied) {
  TExportSummaryDialog d;
  TExportSummary summary;
  summary.Heading = "Not every form was exported in full.";
  // A 300-character line tests that the summary wraps at the widget's width.
  summary.Lines = {"A: 1 record written to /out/A.csv", "B: " + std::string(300, 'b')};
  summary.OutputFolder = "/out/";
  d.SetSummary(summary);
  auto* lines = Child<QPlainTextEdit>(d, "SummaryLines");
  EXPECT_EQ(lines->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_TRUE(lines->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(lines->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_TRUE(Child<QLabel>(d, "SummaryHeading")->textInteractionFlags() & Qt::TextSelectableByMouse);
  QGuiApplication::clipboard()->clear();
  Click(d, "CopySummaryButton");
  // Copying joins the heading and every line with newlines.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Not every form was exported in full.\nA: 1 record written to /out/A.csv\nB: " + std::string(300, 'b'));
}

TEST_F(Windows, OpenFolderWithoutAFileManagerSaysWhereTheFilesAre) {
  TExportSummaryDialog d;
  d.OpenFolder = [](const std::string&) { return false; };
  TExportSummary summary;
  summary.Heading = "Exports complete.";
  summary.Lines = {"A: 1 record written to /out/A.csv"};
  summary.OutputFolder = "/out/";
  d.SetSummary(summary);
  // Shown, because isVisible is true only when the widget and every ancestor are shown.
  d.show();
  auto* note = Child<QLabel>(d, "SummaryNote");
  EXPECT_FALSE(note->isVisible());
  Click(d, "OpenFolderButton");
  EXPECT_TRUE(note->isVisible());
  // When no file manager opens, the dialog stays and says where the files are.
  EXPECT_EQ(note->text(), "No file manager could be opened here. The files are in /out/");
  EXPECT_TRUE(d.isVisible());
  // The next summary starts without it.
  d.SetSummary(summary);
  // SetSummary hides the note again, so it never carries over to the next summary.
  EXPECT_FALSE(note->isVisible());
}

TEST_F(Windows, PreviewIsOneTabStop) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  w.activateWindow();
  // Keyboard focus works only in the active window, so the test waits for it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  auto* view = Child<QTableView>(w, "PreviewView");
  // With deleted records hidden, Customers shows 2 records.
  EXPECT_EQ(Child<QLabel>(w, "PreviewCount")->text(), "Showing all 2 records.");
  ASSERT_EQ(view->model()->rowCount(), 2);
  view->setFocus();
  view->setCurrentIndex(view->model()->index(0, 0));
  ASSERT_TRUE(view->hasFocus());
  // Tab leaves the table instead of moving between its cells, and the current cell stays where it
  // was.
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_FALSE(view->hasFocus());
  EXPECT_EQ(view->currentIndex().row(), 0);
}

TEST_F(Windows, TabChosenFromTheDelimiterListReachesTheExport) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  auto* combo = Child<QComboBox>(w, "DelimiterCombo");
  auto* edit = Child<QLineEdit>(w, "DelimiterEdit");
  EXPECT_EQ(combo->currentText(), "Comma ( , )");
  EXPECT_FALSE(edit->isReadOnly());
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  EXPECT_EQ(items, (QStringList{"Comma ( , )", "Semicolon ( ; )", "Tab", "Pipe ( | )"}));
  Choose(w, "DelimiterCombo", "Tab");
  // Choosing Tab writes the tab character into the edit box.
  EXPECT_EQ(edit->text(), "\t");
  // A character typed in the box is kept; the list then shows none of its own.
  edit->setText("#");
  // A character outside the list leaves the combo with no current item.
  EXPECT_EQ(combo->currentIndex(), -1);
  Choose(w, "DelimiterCombo", "Tab");
  EXPECT_EQ(w.State().DelimiterText, "\t");
  Child<QLineEdit>(w, "DirectoryEdit")->setText(QString::fromStdString(outDir.Path()));
  Child<QListWidget>(w, "ListBox1")->item(0)->setCheckState(Qt::Checked);
  Click(w, "Button3");
  WaitForExport(w);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(w.Logic().Options(w.State()).Delimiter, '\t');
  w.close();
  // The delimiter is stored as its character code: tab is 9.
  EXPECT_EQ(TIniFile(configDir.File("veldrune.ini")).ReadString("options", "delimiter", "missing"), "9");
  TForm1 again(Places());
  // A new window reads the code back and shows Tab in both the box and the list.
  EXPECT_EQ(Child<QLineEdit>(again, "DelimiterEdit")->text(), "\t");
  EXPECT_EQ(Child<QComboBox>(again, "DelimiterCombo")->currentText(), "Tab");
}

TEST_F(Windows, WindowPlaceAndSizeAreRemembered) {
  QSize target;
  {
    TForm1 w(Places());
    Attach(w);
    w.show();
    // At least 600 by 400, plus an odd 11 by 7, so the saved size differs from whatever the window
    // would choose by itself.
    target = w.minimumSizeHint().expandedTo(QSize(600, 400)) + QSize(11, 7);
    w.resize(target);
    w.move(30, 40);
    Settle();
    ASSERT_EQ(w.size(), target);
    w.close();
  }
  const TIniFile ini(configDir.File("veldrune.ini"));
  EXPECT_EQ(ini.ReadString("window", "left", "missing"), "30");
  EXPECT_EQ(ini.ReadString("window", "top", "missing"), "40");
  EXPECT_EQ(ini.ReadString("window", "width", "missing"), std::to_string(target.width()));
  EXPECT_EQ(ini.ReadString("window", "height", "missing"), std::to_string(target.height()));
  // An ordinary window is saved with maximized 0, together with its place and size.
  EXPECT_EQ(ini.ReadString("window", "maximized", "missing"), "0");
  EXPECT_EQ(ini.ReadString("paths", "destination", "missing"), documentsDir.Path());
  TForm1 again(Places());
  EXPECT_EQ(again.pos(), QPoint(30, 40));
  // The size is taken as it was when the screen holds it; never more than the screen.
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
  // expandedTo leaves room unchanged only when the target fits in both width and height.
  if (room.expandedTo(target) == room) {
    EXPECT_EQ(again.size(), target);
  } else {
    // Otherwise the width is cut to the screen, unless the minimum size hint is wider.
    EXPECT_LE(again.width(), std::max(room.width(), again.minimumSizeHint().width()));
  }
}

TEST_F(Windows, AboutBoxGreetsOnTheFirstStartOnlyAndOnDemand) {
  {
    TForm1 w(Places());
    int shown = 0;
    w.ShowAbout = [&] { ++shown; };
    w.show();
    Settle();
    // With no settings file yet, showing the window greets once.
    EXPECT_EQ(shown, 1);
    w.hide();
    w.show();
    w.activateWindow();
    Settle();
    // Hiding and showing again is not a new start, so it does not greet again.
    EXPECT_EQ(shown, 1);
    Click(w, "AboutButton");
    EXPECT_EQ(shown, 2);
    w.close();  // writes the settings file: the next start is not the first
  }
  TForm1 again(Places());
  int shown = 0;
  again.ShowAbout = [&] { ++shown; };
  again.show();
  Settle();
  EXPECT_EQ(shown, 0);
}

TEST(AboutBox, SaysWhatTheProgramDoes) {
  TBtnBottomDlg about;
  EXPECT_EQ(about.windowTitle(), "Veldrune 2009");
  const QString text = TBtnBottomDlg::AboutText();
  // VELDRUNE_VERSION is a string literal joined to the text at compile time.
  EXPECT_TRUE(text.contains("Veldrune 2009, version " VELDRUNE_VERSION));
  EXPECT_TRUE(text.contains("DataEase 4.x and 5.x"));
  EXPECT_TRUE(text.contains("only reads the database"));
  EXPECT_TRUE(text.contains("heading line"));
  for (const char* format : {"delimited text", "lossless UTF-8 text", "SQLite", "PostgreSQL script"})
    EXPECT_TRUE(text.contains(format)) << format;
}

TEST_F(Windows, ClosingWritesTheSettingsFile) {
  {
    TForm1 w(Places());
    Attach(w);
    w.show();
    hooks.FolderAnswer = outDir.Path();
    Click(w, "Button4");
    Click(w, "DeletedCheckBox");
    // Chooses the third date button, the metric style.
    Child<QGroupBox>(w, "DateRadioGroup")->findChildren<QRadioButton*>()[2]->click();
    Click(w, "Button2");  // Quit
    EXPECT_FALSE(w.isVisible());
  }
  // Settings go to the config folder only, never beside the program.
  EXPECT_FALSE(std::filesystem::exists(programDir.File("veldrune.ini")));
  const TIniFile ini(configDir.File("veldrune.ini"));
  EXPECT_EQ(ini.ReadString("paths", "destination", "missing"), outDir.Path());
  // The source folder was never changed, so it stays at the documents folder.
  EXPECT_EQ(ini.ReadString("paths", "source", "missing"), documentsDir.Path());
  TForm1 again(Places());
  EXPECT_EQ(Child<QLineEdit>(again, "DirectoryEdit")->text().toStdString(), outDir.Path());
  EXPECT_TRUE(Child<QCheckBox>(again, "DeletedCheckBox")->isChecked());
  EXPECT_TRUE(Child<QGroupBox>(again, "DateRadioGroup")->findChildren<QRadioButton*>()[2]->isChecked());
}

TEST_F(Windows, RememberedChoicesAreShownAsTheyWereSaved) {
  // CR LF lines in an ini file written by hand. Each value must appear in its control when the
  // window opens.
  detest::WriteFile(configDir.File("veldrune.ini"),
                    "[options]\r\nqualifier=1\r\ncodepage=850\r\nencoding=1\r\nrfc4180=1\r\nisodates=1\r\n"
                    "deletedcolumn=1\r\nformat=2\r\n");
  TForm1 w(Places());
  EXPECT_TRUE(Child<QCheckBox>(w, "FieldNameCheckBox")->isChecked());
  // The code page combo carries the number itself as item data.
  EXPECT_EQ(Child<QComboBox>(w, "CodePageCombo")->currentData().toInt(), 850);
  EXPECT_EQ(Child<QComboBox>(w, "EncodingCombo")->currentIndex(), 1);
  EXPECT_TRUE(Child<QCheckBox>(w, "Rfc4180CheckBox")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(w, "IsoDatesCheckBox")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(w, "DeletedColumnCheckBox")->isChecked());
  EXPECT_EQ(Child<QComboBox>(w, "FormatCombo")->currentIndex(), 2);
}

TEST_F(Windows, CtrlQCloses) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  w.activateWindow();
  // The shortcut reaches only the active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(w.isVisible());
}

// Cancel or Esc in the dialog that "Find Database" opened, with no database open yet.
class FindDatabaseCancelled : public Windows, public testing::WithParamInterface<const char*> {};

TEST_P(FindDatabaseCancelled, KeepsTheWindowAndTheFolder) {
  // The settings file points the dialog's source folder at dbDir.
  detest::WriteFile(configDir.File("veldrune.ini"), "[paths]\r\nsource=" + dbDir.Path() + "\r\n");
  TForm1 w(Places());
  Attach(w);
  w.show();
  const std::string way = GetParam();
  bool dismissed = false;
  // Answers the modal dialog once it is up.
  std::function<void()> answer = [&] {
    TDatabaseSelectionDialogue* d = w.Dialogue();
    if (!d->isVisible()) {
      QTimer::singleShot(10, answer);
      return;
    }
    Settle();
    if (way == "Cancel") Click(*d, "BitBtn2");
    if (way == "Escape") QTest::keyClick(d, Qt::Key_Escape);
    dismissed = true;
  };
  // Queued before the click, because the click blocks until the modal dialog ends.
  QTimer::singleShot(0, answer);
  Click(w, "Button1");
  EXPECT_TRUE(dismissed);
  EXPECT_FALSE(w.Dialogue()->isVisible());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "DataEase Data Extraction - Veldrune 2009");
  EXPECT_EQ(Child<QListWidget>(w, "ListBox1")->count(), 0);
  // Cancelling keeps the source folder the dialog started from.
  EXPECT_EQ(w.State().SourcePath, dbDir.Path());
  // Export Data then says that no database is open.
  Click(w, "Button3");
  // With no database open, Export Data only gives this one piece of information.
  EXPECT_EQ(hooks.Infos, std::vector<std::string>{"No database is open: open one with Find Database first."});
  w.close();
  // Closing keeps the source folder in the settings file.
  EXPECT_EQ(TIniFile(configDir.File("veldrune.ini")).ReadString("paths", "source", "missing"), dbDir.Path());
}

INSTANTIATE_TEST_SUITE_P(Ways, FindDatabaseCancelled, testing::Values("Cancel", "Escape"));

TEST_F(Windows, FindDatabaseCancelledWithADatabaseOpenKeepsTheWindow) {
  TForm1 w(Places());
  w.ShowAbout = nullptr;
  w.show();
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  // An empty dictionary is how a cancelled choice comes back; the open database stays.
  w.Logic().ChooseDatabase = [&](const std::string&) { return TDatabaseChoice{dbDir.Path(), ""}; };
  Click(w, "Button1");
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "DataEase Data Extraction: Sales");
  EXPECT_EQ(Child<QListWidget>(w, "ListBox1")->count(), 2);
}

TEST_F(Windows, FindDatabaseClickedListsTheChosenDatabase) {
  TForm1 w(Places());
  w.ShowAbout = nullptr;
  w.show();
  w.Logic().ChooseDatabase = [&](const std::string&) { return TDatabaseChoice{dbDir.Path(), "RDRRAAAA.DBM"}; };
  Click(w, "Button1");
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "DataEase Data Extraction: Sales");
  EXPECT_EQ(Texts(Child<QListWidget>(w, "ListBox1")), (QStringList{"Customers", "orders"}));
}

TEST_F(Windows, DialogScansItsFolderWhenShown) {
  TDatabaseSelectionDialogue d;
  EXPECT_EQ(d.windowTitle(), "Database Selection");
  d.SetStartFolder(dbDir.Path());
  d.show();
  Settle();
  // The folder box shows the start folder, and the list holds its database once the dialog is
  // shown.
  EXPECT_EQ(Child<QLineEdit>(d, "Edit1")->text().toStdString(), dbDir.Path());
  EXPECT_EQ(Texts(Child<QListWidget>(d, "DatabaseListBox")), QStringList{"4.x  Sales"});
  EXPECT_EQ(d.DatabaseFolder(), dbDir.Path());
  EXPECT_EQ(Caption(Child<QPushButton>(d, "Button2")), "Up Folder");
  EXPECT_EQ(Caption(Child<QPushButton>(d, "BitBtn1")), "O.K.");
  EXPECT_EQ(Caption(Child<QPushButton>(d, "BitBtn2")), "Cancel");
}

TEST_F(Windows, DialogDoubleClickReturnsTheFileOfTheSecondEntry) {
  // A second database in the same folder, with its dictionary name in lower case. The marker makes
  // its label "DfW".
  detest::DatabaseSpec stock = desktoptest::Database(5, "Stock", {}, "rdrrbaaa.dbm");
  stock.DfWMarker = true;
  detest::WriteDatabase(dbDir.Path(), stock);
  TDatabaseSelectionDialogue d;
  d.SetStartFolder(dbDir.Path());
  d.show();
  Settle();
  auto* list = Child<QListWidget>(d, "DatabaseListBox");
  ASSERT_EQ(list->count(), 2);
  const std::string second = list->item(1)->text().toStdString();
  // The listing order of the two databases is not fixed, so the expected file follows the second
  // item's label.
  const std::string expected = second == "DfW  Stock" ? "rdrrbaaa.dbm" : "RDRRAAAA.DBM";
  const QPoint at = list->visualItemRect(list->item(1)).center();
  // A single click selects the item first, as a user's double-click does.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.ChosenDictionary(), expected);
}

TEST_F(Windows, DialogUpFolderGoesOneLevelAndScans) {
  const std::string inner = dbDir.Path() + "inner";
  std::filesystem::create_directory(inner);
  TDatabaseSelectionDialogue d;
  // A start folder without a final separator still lists correctly. Up Folder then returns the
  // parent with its separator.
  d.SetStartFolder(inner);  // without a final separator
  d.show();
  Settle();
  EXPECT_EQ(Child<QListWidget>(d, "DatabaseListBox")->count(), 0);
  // An empty folder gives no entries, and the note says that no database is there.
  EXPECT_EQ(Child<QLabel>(d, "NoteLabel")->text(), "No DataEase database in this folder.");
  Click(d, "Button2");
  EXPECT_EQ(Child<QLineEdit>(d, "Edit1")->text().toStdString(), dbDir.Path());
  EXPECT_EQ(Texts(Child<QListWidget>(d, "DatabaseListBox")), (QStringList{"4.x  Sales", "[inner]"}));
  EXPECT_EQ(Child<QLabel>(d, "NoteLabel")->text(), "");
  EXPECT_EQ(d.DatabaseFolder(), dbDir.Path());
}

TEST_F(Windows, DialogEnterInTheFolderBoxScansInsteadOfClosing) {
  TDatabaseSelectionDialogue d;
  d.SetStartFolder("/");
  d.show();
  Settle();
  auto* edit = Child<QLineEdit>(d, "Edit1");
  edit->setFocus();
  edit->setText(QString::fromStdString(dbDir.Path()));
  // Enter in the folder box rescans that folder; the dialog stays open.
  QTest::keyClick(edit, Qt::Key_Return);
  Settle();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Texts(Child<QListWidget>(d, "DatabaseListBox")), QStringList{"4.x  Sales"});
  EXPECT_EQ(d.DatabaseFolder(), dbDir.Path());
  // Enter elsewhere presses "O.K.": without a selection that only says so.
  auto* list = Child<QListWidget>(d, "DatabaseListBox");
  list->setFocus();
  list->clearSelection();
  // Enter in the list presses O.K.; with no selection it only sets the note and chooses nothing.
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Child<QLabel>(d, "NoteLabel")->text(), "Select a database in the list first.");
  EXPECT_EQ(d.ChosenDictionary(), "");
}

struct CloseWay {
  const char* Name;
};

class DialogClosing : public Windows, public testing::WithParamInterface<CloseWay> {};

TEST_P(DialogClosing, EndsWithoutAChoice) {
  TDatabaseSelectionDialogue d;
  d.SetStartFolder(dbDir.Path());
  d.show();
  Settle();
  Child<QListWidget>(d, "DatabaseListBox")->setCurrentRow(0);
  const std::string way = GetParam().Name;
  if (way == "Cancel") Click(d, "BitBtn2");
  if (way == "Escape") QTest::keyClick(&d, Qt::Key_Escape);
  if (way == "CloseBox") d.close();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(d.ChosenDictionary(), "");
  EXPECT_EQ(d.DatabaseFolder(), dbDir.Path());
}

// The generator names each instance after its way of closing.
INSTANTIATE_TEST_SUITE_P(Ways, DialogClosing, testing::Values(CloseWay{"Cancel"}, CloseWay{"Escape"}, CloseWay{"CloseBox"}),
                         [](const testing::TestParamInfo<CloseWay>& info) { return std::string(info.param.Name); });

TEST_F(Windows, DialogFolderThatDoesNotExistStartsAtRoot) {
  TDatabaseSelectionDialogue d;
  // A start folder that does not exist falls back to the root as soon as it is set, before the
  // dialog is shown.
  d.SetStartFolder("/no/such/folder/veldrune");
  EXPECT_EQ(Child<QLineEdit>(d, "Edit1")->text(), "/");
}

TEST_F(Windows, DialogListsADamagedDictionaryAndTheSoundOnes) {
  // Ten zero bytes make a dictionary that cannot be read.
  detest::WriteFile(dbDir.File("RDRRBAAA.DBM"), std::string(10, '\0'));
  TDatabaseSelectionDialogue d;
  hooks.Attach(d.Hooks());
  d.SetStartFolder(dbDir.Path());
  d.show();
  Settle();
  EXPECT_TRUE(hooks.Errors.empty());
  const QStringList texts = Texts(Child<QListWidget>(d, "DatabaseListBox"));
  ASSERT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts.contains("4.x  Sales"));
  // The damaged dictionary is listed with its reason next to the sound database, and no error
  // dialog appears.
  EXPECT_EQ(texts.filter("damaged  RDRRBAAA.DBM: ").size(), 1) << texts.join("|").toStdString();
  EXPECT_TRUE(d.isVisible());
}

TEST(DesktopOptions, CommandLine) {
  // The first argument is the program's own name. --open takes a folder and a dictionary.
  const TDesktopOptions open = ParseDesktopOptions({"Veldrune2009", "--open", "/db", "RDRRAAAA.DBM"});
  EXPECT_EQ(open.OpenFolder, "/db");
  EXPECT_EQ(open.OpenDictionary, "RDRRAAAA.DBM");
  EXPECT_EQ(open.Error, "");
  const TDesktopOptions shot = ParseDesktopOptions({"Veldrune2009", "--screenshot", "/tmp/w.png"});
  EXPECT_EQ(shot.ScreenshotFile, "/tmp/w.png");
  // --open with only a folder is an error, and so is an unknown option.
  EXPECT_NE(ParseDesktopOptions({"Veldrune2009", "--open", "/db"}).Error, "");
  EXPECT_NE(ParseDesktopOptions({"Veldrune2009", "--bogus"}).Error, "");
}

}  // namespace

// ---- the window that both toolkits draw from one view model

namespace {

TEST_F(Windows, FitsAn800By600Screen) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  Settle();
  // Room for the frame and a panel of the desktop.
  EXPECT_LE(w.minimumSizeHint().width(), 780);
  EXPECT_LE(w.minimumSizeHint().height(), 540);
}

TEST_F(Windows, TabFollowsTheLayout) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  Settle();
  std::vector<QWidget*> expected;
  for (const TControl id : TabOrder())
    if (id != TControl::CancelExport) expected.push_back(w.Control(id));  // hidden without an export
  std::vector<QWidget*> seen;
  QWidget* at = expected.front();
  // The focus chain is circular. Controls are recorded in the order they are first met, and the
  // 400-step cap stops a chain that misses one.
  for (int i = 0; i < 400 && seen.size() < expected.size(); ++i, at = at->nextInFocusChain()) {
    if (std::find(expected.begin(), expected.end(), at) != expected.end() &&
        std::find(seen.begin(), seen.end(), at) == seen.end())
      seen.push_back(at);
  }
  ASSERT_EQ(seen.size(), expected.size());
  // The index and the object name point at the first control out of order.
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << i << " " << seen[i]->objectName().toStdString();
  // The tooltips are the view model's.
  EXPECT_EQ(w.Control(TControl::Format)->toolTip().toStdString(), ControlText(TControl::Format).Tip);
}

TEST_F(Windows, EmptyWindowSaysWhatToDo) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  Settle();
  // The hint shows in the preview note of an empty window.
  EXPECT_EQ(Child<QLabel>(w, "PreviewNote")->text().toStdString(), kEmptyWindowHint);
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  // Once a database is open the note is empty.
  EXPECT_EQ(Child<QLabel>(w, "PreviewNote")->text(), "");
}

TEST_F(Windows, StoredNamesAndValuesAreShownThroughTheCodePage) {
  detest::TempFolder accented;
  detest::WriteDatabase(accented.Path(), desktoptest::Database(3, "Caf\x82 M\x81ller",
                                                               {desktoptest::NamesForm("K\x94hler", "KOHLER.DBM",
                                                                                       {"L\x81" "beck"})}));
  TForm1 w(Places());
  Attach(w);
  w.show();
  w.OpenDatabase(accented.Path(), "RDRRAAAA.DBM");
  Settle();
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("DataEase Data Extraction: Caf\xC3\xA9 M\xC3\xBCller"));
  EXPECT_EQ(Child<QListWidget>(w, "ListBox1")->item(0)->text(), QString::fromUtf8("K\xC3\xB6hler  (1 record)"));
  ASSERT_GE(w.Preview()->rowCount(), 1);
  // The preview's own model returns the converted value, quotes included.
  EXPECT_EQ(w.Preview()->data(w.Preview()->index(0, 0)).toString(), QString::fromUtf8("\"L\xC3\xBC" "beck\""));
}

TEST_F(Windows, SelectAllIsClearedWhenAnotherDatabaseOpens) {
  TForm1 w(Places());
  Attach(w);
  w.show();
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  Click(w, "CheckBox1");
  EXPECT_TRUE(Child<QCheckBox>(w, "CheckBox1")->isChecked());
  w.OpenDatabase(dbDir.Path(), "RDRRAAAA.DBM");
  // Reopening clears the Select All box. The first click afterwards ticks every form again instead
  // of unticking them.
  EXPECT_FALSE(Child<QCheckBox>(w, "CheckBox1")->isChecked());
  Click(w, "CheckBox1");  // the first click ticks every form
  EXPECT_EQ(Child<QListWidget>(w, "ListBox1")->item(0)->checkState(), Qt::Checked);
}

TEST_F(Windows, DialogEntersASubfolderAndPreselectsItsDatabase) {
  std::filesystem::create_directories(dbDir.File("archive"));
  detest::WriteDatabase(dbDir.File("archive/"), desktoptest::Database(3, "Old", {desktoptest::NamesForm("A", "A.DBM")}));
  TDatabaseSelectionDialogue d;
  d.SetStartFolder(dbDir.Path());
  d.show();
  Settle();
  auto* list = Child<QListWidget>(d, "DatabaseListBox");
  EXPECT_EQ(Texts(list), (QStringList{"4.x  Sales", "[archive]"}));
  // On showing, the first database is preselected. Offscreen, there may be no focus widget at all.
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_TRUE(list->hasFocus() || QApplication::focusWidget() == nullptr);
  list->setCurrentRow(1);
  // O.K. on a folder enters it, and its one database is preselected.
  Click(d, "BitBtn1");
  EXPECT_EQ(Texts(list), QStringList{"4.x  Old"});
  EXPECT_EQ(list->currentRow(), 0);
  Click(d, "BitBtn1");
  EXPECT_EQ(d.ChosenDictionary(), "RDRRAAAA.DBM");
  EXPECT_EQ(d.DatabaseFolder(), dbDir.Path() + "archive/");
}

TEST_F(Windows, OpenFolderReportsAFileManagerCommandThatFails) {
  detest::TempFolder bin;
  // A stub file-manager command that exits with a failure status. owner_all makes it executable.
  detest::WriteFile(bin.File("xdg-open"), "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(bin.File("xdg-open"), std::filesystem::perms::owner_all);
  // PATH finds only the stub, and ScopedEnv restores the old PATH when the test ends.
  desktoptest::ScopedEnv path("PATH", bin.Path().c_str());
  TExportSummaryDialog d;
  TExportSummary summary;
  summary.Heading = "Exports complete.";
  summary.OutputFolder = outDir.Path();
  d.SetSummary(summary);
  d.show();
  Click(d, "OpenFolderButton");
  // The dialog's own OpenFolder runs the stub, and its failing exit shows the note.
  EXPECT_TRUE(Child<QLabel>(d, "SummaryNote")->isVisible());
}

TEST_F(MillionRecords, EscCancelsARunningExport) {
  Child<QListWidget>(w, "ListBox1")->item(0)->setCheckState(Qt::Checked);
  HoldTheWorkerUntilCancelled();
  Click(w, "Button3");
  TurnUntil([&] { return held.load(); });
  // Esc requests the cancel at once, before the worker is released.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_TRUE(w.Runner().CancelRequested());
  WaitForExport(w);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Export cancelled.");
}

TEST_F(MillionRecords, CloseQuestionIsWithdrawnWhenTheExportEnds) {
  Child<QListWidget>(w, "ListBox1")->item(1)->setCheckState(Qt::Checked);  // Small: one record
  std::atomic<bool> release{false};
  // Holds the worker at every report until release is set; Small has a single record.
  w.Runner().WorkerProgress = [&](const TExportProgress&) {
    held = true;
    while (!release.load()) std::this_thread::yield();
  };
  Click(w, "Button3");
  TurnUntil([&] { return held.load(); });
  bool questionSeen = false;
  // Fires inside the close question's event loop. It sees the question, then lets the export end
  // while the question is still open.
  QTimer::singleShot(100, [&] {
    questionSeen = w.findChild<QMessageBox*>("CloseQuestion") != nullptr;
    release = true;  // the export ends while the question is open
  });
  // Should the question stay, it is answered after a while, so that the test fails instead of hanging.
  bool leftOpen = false;
  QTimer::singleShot(5000, [&] {
    if (auto* box = w.findChild<QMessageBox*>("CloseQuestion")) {
      leftOpen = true;
      box->done(QMessageBox::No);
    }
  });
  // Blocks while the question is open. It returns once the ending export has withdrawn the
  // question.
  w.close();
  EXPECT_TRUE(questionSeen);
  EXPECT_FALSE(leftOpen);
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.Exporting());
  // The withdrawn question counts as a no, so the summary of the finished export follows.
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Exports complete.");
  // The window goes on: the keyboard reaches it, and it closes when asked.
  EXPECT_TRUE(Child<QPushButton>(w, "Button3")->isEnabled());
  // With no export running, closing needs no question.
  w.close();
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
