// veldrune._core: the library's catalog, column plan and record decoding for
// the Python package (python/veldrune/__init__.py builds DataFrames from it).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/errors.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "delib/catalog.h"
#include "delib/inspection.h"
#include "export/core/bytescan.h"
#include "export/core/numberformat.h"
#include "export/core/storeddecoder.h"
#include "python/columnfill.h"
#include "python/formreader.h"

namespace py = pybind11;

namespace {

// Raised as veldrune.Error: a message naming the file.
struct TPyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs `f`, turning every error of the library into TPyError with a message
// that names `file` when the error's own does not.
template <class F>
auto Guarded(const std::string& file, F&& f) -> decltype(f()) {
  // TPyError and pending Python errors pass through unchanged. bad_alloc becomes "not enough
  // memory". Any other std::exception becomes TPyError with its ProblemText, prefixed by `file`
  // when the text does not already name it. Exceptions not derived from std::exception are not
  // caught here.
  try {
    return f();
  } catch (const TPyError&) {
    throw;
  } catch (const py::error_already_set&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw TPyError((file.empty() ? std::string() : file + ": ") + "not enough memory");
  } catch (const std::exception& e) {
    std::string text = ProblemText(e);
    if (!file.empty() && text.find(file) == std::string::npos) text = file + ": " + text;
    throw TPyError(text);
  }
}

// A numpy array over the memory of `v`, which it then owns: no copy.
template <class T>
py::array Owned(std::vector<T>&& v) {
  // The vector's contents move to the heap, and the capsule deletes them when numpy drops its last
  // reference to the array. Because a base object is given, pybind11 wraps held->data() without
  // copying. The caller's vector is left empty.
  auto* held = new std::vector<T>(std::move(v));
  py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>({static_cast<py::ssize_t>(held->size())}, {static_cast<py::ssize_t>(sizeof(T))},
                        held->data(), owner);
}

template <class T>
void Release(std::vector<T>& v) {
  // Swapping with an empty vector frees the capacity, which clear() would keep.
  std::vector<T>().swap(v);
}

// A text of the library (UTF-8, but a file name or a message may hold other
// bytes) as str: a byte that is not UTF-8 becomes U+FFFD.
py::str Text(const std::string& s) {
  // The "replace" handler turns each invalid UTF-8 byte into U+FFFD instead of raising.
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

// A file name as Python's os.fsdecode gives it.
py::str FileText(const std::string& s) {
  // Uses Python's file system encoding and its error handler, as os.fsdecode does.
  PyObject* o = PyUnicode_DecodeFSDefaultAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

// A str of UTF-8 bytes that the converter made (always valid).
PyObject* Str(const char* p, size_t n) {
  // Tests for pure ASCII, eight bytes at a time through bytescan and then byte by byte, stopping
  // at the first high byte. An ASCII text is copied straight into a compact str of maximum
  // character 127 with no decoding. Other text goes through a strict UTF-8 decode. Either path can
  // return null with a Python error set, which Objects raises.
  bool ascii = true;
  size_t i = 0;
  for (; i + 8 <= n && ascii; i += 8) ascii = bytescan::High(bytescan::Load(p + i)) == 0;
  for (; i < n && ascii; ++i) ascii = static_cast<unsigned char>(p[i]) < 0x80;
  if (!ascii) return PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(n), "strict");
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
  if (s) std::memcpy(PyUnicode_DATA(s), p, n);
  return s;
}

// An object array of `n` entries, each set by `item(i)` (a new reference, or none for None).
template <class Item>
py::array Objects(size_t n, Item&& item) {
  // Each slot's previous content, null or a reference, is released as it is replaced. A null from
  // `item` counts as None only when no Python error is pending.
  py::array out(py::dtype("O"), {static_cast<py::ssize_t>(n)}, {static_cast<py::ssize_t>(sizeof(PyObject*))});
  auto** data = static_cast<PyObject**>(out.mutable_data());
  for (size_t i = 0; i < n; ++i) {
    PyObject* o = item(i);
    if (!o && PyErr_Occurred()) throw py::error_already_set();
    if (!o) {
      o = Py_None;
      Py_INCREF(o);
    }
    PyObject* old = data[i];
    data[i] = o;
    Py_XDECREF(old);
  }
  return out;
}

// The texts of Arena/Ends as str (None where `mask` says so).
py::array Texts(TPyColumn& col, bool masked) {
  // Ends holds end offsets. For texts "ab", "", "xyz", Arena is "abxyz" and Ends is 2, 2, 5, so
  // text 2 is bytes 2 to 5.
  py::array out = Objects(col.Ends.size(), [&](size_t i) -> PyObject* {
    // Only Decimal columns are masked, and a masked row becomes None.
    if (masked && col.Mask[i]) return nullptr;
    const size_t start = i == 0 ? 0 : col.Ends[i - 1];
    return Str(col.Arena.data() + start, col.Ends[i] - start);
  });
  // The byte buffers are freed as soon as every str exists, so they are not held alongside the
  // objects until the chunk goes.
  std::string().swap(col.Arena);
  Release(col.Ends);
  Release(col.Mask);
  return out;
}

// A date or time column that holds values given as text: every value as text.
py::array KeptTexts(TPyColumn& col) {
  size_t k = 0;
  // `k` walks Kept alongside `i`, so Kept must list its rows in ascending order. A kept row gives
  // its text, a kNaT row gives None, and every other row is formatted as an ISO date or time.
  py::array out = Objects(col.I64.size(), [&](size_t i) -> PyObject* {
    if (k < col.Kept.size() && col.Kept[k].first == i) {
      const std::string& t = col.Kept[k++].second;
      return Str(t.data(), t.size());
    }
    const int64_t ns = col.I64[i];
    if (ns == kNaT) return nullptr;
    // Ten bytes with no terminating null; the exact lengths, 10 for a date and 8 for a time, are
    // passed on.
    char text[10];
    if (col.Kind == TPyColumnKind::Date) {
      int year, month, day;
      // Example: 86,400,000,000,000 ns is day 1, which is 1970-01-02.
      stored::CivilFromDays(ns / 86'400'000'000'000LL, year, month, day);
      digits::PutIsoDate(text, year, month, day);
      return Str(text, 10);
    }
    // Example: 3,723,000,000,000 ns is 3723 s, which is 01:02:03.
    const int64_t s = ns / 1'000'000'000LL;
    digits::PutIsoTime(text, static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return Str(text, 8);
  });
  Release(col.I64);
  col.Kept.clear();
  return out;
}

const char* KindName(TPyColumnKind kind) {
  switch (kind) {
    case TPyColumnKind::Int32: return "Int32";
    case TPyColumnKind::Int64: return "Int64";
    case TPyColumnKind::Float: return "float64";
    case TPyColumnKind::Decimal: return "decimal";
    case TPyColumnKind::Date: return "datetime64[ns]";
    case TPyColumnKind::Time: return "timedelta64[ns]";
    case TPyColumnKind::Text: return "str";
    case TPyColumnKind::Choice: return "category";
    case TPyColumnKind::Undecoded: return "none";
  }
  return "none";
}

// One column of a chunk for Python: (kind, data, mask or None, reason counts).
py::tuple ColumnOut(TPyColumn& col) {
  // Numeric buffers are handed to numpy without copying. Only Int32 and Int64 come with a mask
  // array. A Date or Time column uses kNaT, which numpy reads as NaT, for missing values.
  py::list counts;
  for (long long n : col.Counts) counts.append(n);
  const size_t rows = col.Rows;
  py::object data = py::none(), mask = py::none();
  std::string kind = KindName(col.Kind);
  switch (col.Kind) {
    case TPyColumnKind::Int32:
      data = Owned(std::move(col.I32));
      mask = Owned(std::move(col.Mask));
      break;
    case TPyColumnKind::Int64:
      data = Owned(std::move(col.I64));
      mask = Owned(std::move(col.Mask));
      break;
    case TPyColumnKind::Float:
      data = Owned(std::move(col.F64));
      break;
    case TPyColumnKind::Decimal:
      data = Texts(col, true);
      break;
    case TPyColumnKind::Date:
    case TPyColumnKind::Time:
      // A single value given as text turns this chunk's whole column into str, and the reported
      // kind changes with it.
      if (!col.Kept.empty()) {
        kind = "str";
        data = KeptTexts(col);
      } else {
        data = Owned(std::move(col.I64));
      }
      break;
    case TPyColumnKind::Text:
      data = Texts(col, false);
      break;
    case TPyColumnKind::Choice:
      data = Owned(std::move(col.Codes));
      break;
    case TPyColumnKind::Undecoded:
      // Undecoded columns keep no buffer, so Rows gives the length of the column of Nones.
      data = Objects(rows, [](size_t) -> PyObject* { return nullptr; });
      break;
  }
  return py::make_tuple(kind, data, mask, counts);
}

const char* TypeName(TColumnType type) {
  switch (type) {
    case TColumnType::Text: return "text";
    case TColumnType::Number: return "number";
    case TColumnType::Date: return "date";
    case TColumnType::Time: return "time";
    case TColumnType::Choice: return "choice";
    case TColumnType::Other: return "other";
  }
  return "other";
}

const char* NumberFormName(TNumberForm form) {
  switch (form) {
    case TNumberForm::Integer: return "integer";
    case TNumberForm::Decimal: return "fixed";
    // The Decimal form is reported to Python as "fixed".
    case TNumberForm::Floating: return "floating";
    case TNumberForm::None: return "";
  }
  return "";
}

// The Python side of one open database; one thread at a time reads it.
class TPyDatabaseHandle {
 public:
  TPyDatabaseHandle(const std::string& folder, const std::string& name, int codePage)
      : db_(Guarded(folder, [&] { return std::make_unique<TPyDatabase>(folder, name, codePage); })) {}

  TPyDatabase& Db() { return *db_; }
  std::mutex& Lock() { return lock_; }
  // This full dictionary path is the file that errors from the database name.
  std::string Dictionary() const { return db_->Folder() + db_->Db().DictionaryFile(); }

  py::list FormNames() {
    py::list names;
    // Walks the forms' linked list, converting each stored name through the database's code page.
    for (TFormRec* f = db_->Db().FirstForm(); f; f = f->Next) names.append(db_->Utf8(f->Name));
    return names;
  }

  py::dict FormInfo(const std::string& name) {
    // Holding the lock keeps a reader's Next on the same database from running meanwhile.
    std::lock_guard<std::mutex> hold(lock_);
    TFormRec& form = Guarded(Dictionary(), [&]() -> TFormRec& { return db_->Form(name); });
    const TFormInfo info = InspectForm(form);
    py::dict d;
    d["name"] = db_->Utf8(form.Name);
    d["data_file"] = db_->Utf8(form.FileName);
    d["system"] = info.System;
    d["record_length"] = form.RecordLength;
    d["record_count"] = info.RecordCount;
    // A negative count becomes None.
    d["live"] = info.Live < 0 ? py::object(py::none()) : py::object(py::int_(info.Live));
    d["deleted"] = info.Deleted < 0 ? py::object(py::none()) : py::object(py::int_(info.Deleted));
    d["short"] = info.DataFileShort;
    d["definition_problem"] = Text(info.DefinitionProblem);
    d["data_problem"] = Text(info.DataProblem);
    py::list columns;
    // Columns are planned only for a form that has fields. The plan is cached by
    // TPyDatabase::Columns and reused by readers.
    if (info.Fields > 0) {
      const TFormColumns& planned = Guarded(Dictionary(), [&]() -> const TFormColumns& { return db_->Columns(form); });
      for (const TColumnInfo& c : planned.Columns) columns.append(Column(c));
    }
    d["columns"] = columns;
    return d;
  }

  py::dict Column(const TColumnInfo& c) {
    py::dict d;
    d["name"] = db_->Utf8(c.Heading);
    d["field_name"] = db_->Utf8(c.FieldName);
    d["kind"] = TypeName(c.Type);
    d["number_form"] = NumberFormName(c.NumberForm);
    d["field_type"] = c.FieldType;
    d["sub_type"] = c.SubType;
    d["stored_size"] = c.StoredSize;
    d["length"] = c.FieldLength;
    d["integer_digits"] = c.IntegerDigits;
    d["decimals"] = c.NumberForm == TNumberForm::Decimal ? py::object(py::int_(c.Decimals)) : py::object(py::none());
    d["day_count"] = c.DayCount;
    d["key"] = c.Key;
    d["decoded"] = c.Decoded;
    // Computed with `decimals` false, so fixed-point columns are reported as float64 here.
    d["dtype"] = KindName(PyColumnKind(c, false));
    py::list choices;
    // Entry 0 is skipped; a stored Choice of 0 means no choice.
    for (size_t i = 1; i < c.Choices.size(); ++i) choices.append(db_->Utf8(c.Choices[i]));
    d["choices"] = c.Type == TColumnType::Choice ? py::object(choices) : py::object(py::none());
    return d;
  }

 private:
  std::unique_ptr<TPyDatabase> db_;
  std::mutex lock_;
};

class TPyReader {
 public:
  // The shared handle keeps the database open for as long as the reader exists. The form is looked
  // up and the reader built under the database's lock.
  TPyReader(std::shared_ptr<TPyDatabaseHandle> db, const std::string& formName, std::vector<size_t> columns,
            char selection, long long offset, long long limit, bool decimals)
      : db_(std::move(db)) {
    std::lock_guard<std::mutex> hold(db_->Lock());
    TFormRec& form = Guarded(db_->Dictionary(), [&]() -> TFormRec& { return db_->Db().Form(formName); });
    dataFile_ = db_->Db().Db().DatabasePath() + form.FileName;
    reader_ = Guarded(dataFile_, [&] {
      return std::make_unique<TPyFormReader>(db_->Db(), form, std::move(columns), selection, offset, limit, decimals);
    });
  }

  // (rows, columns, deleted flags) of the next at most `maxRows` rows.
  py::tuple Next(long long maxRows) {
    // A negative maxRows means no limit.
    const size_t want = maxRows < 0 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(maxRows);
    size_t rows = 0;
    {
      // The GIL is released before the mutex is taken. FormInfo takes the mutex while holding the
      // GIL, so taking them in the other order could leave two threads each waiting on the other.
      py::gil_scoped_release free;
      std::lock_guard<std::mutex> hold(db_->Lock());
      rows = Guarded(dataFile_, [&] { return reader_->Next(want); });
    }
    py::list columns;
    // Conversion to Python objects runs with the GIL held and the mutex free. It moves the buffers
    // out, and the next Begin refills them.
    for (TPyColumn& col : reader_->Fill().Columns()) columns.append(ColumnOut(col));
    // Deleted() is a const reference, so the flags are copied before being moved into an owned
    // array.
    std::vector<uint8_t> deleted = reader_->Deleted();
    return py::make_tuple(rows, columns, Owned(std::move(deleted)));
  }

  bool AtEnd() const { return reader_->AtEnd(); }
  py::dict Counts() const {
    const TPyReadCounts& c = reader_->Counts();
    py::dict d;
    d["record_count"] = c.RecordCount;
    d["records_read"] = c.RecordsRead;
    d["rows"] = c.Rows;
    d["short"] = c.Short;
    return d;
  }

 private:
  std::shared_ptr<TPyDatabaseHandle> db_;
  std::string dataFile_;
  std::unique_ptr<TPyFormReader> reader_;
};

py::list FindDatabases(const std::string& folder) {
  const std::string scanned = AddBackslash(folder);
  std::vector<TDictionaryInfo> found;
  {
    py::gil_scoped_release free;
    // Only the folder scan runs without the GIL. Counting each database's forms below runs with
    // the GIL held.
    found = Guarded(folder, [&] {
      if (!plat::IsFolder(scanned)) throw EDELibError(scanned + ": no such folder");
      return ScanFolder(scanned);
    });
  }
  py::list out;
  for (const TDictionaryInfo& d : found) {
    py::dict e;
    long long forms = -1;
    // A damaged database, or one whose dictionary fails to load, reports its form count as None.
    if (!d.Damaged) {
      try {
        TDEInfoRec db;
        db.SetDatabasePath(scanned);
        db.SetDictionaryFile(d.DictionaryFile);
        db.Reload();
        forms = static_cast<long long>(db.FormCount());
      } catch (const std::exception&) {
        forms = -1;
      }
    }
    // The stored name is converted with the default code page of the database's version, since no
    // code page was chosen for it.
    e["name"] = Text(StoredTextToUtf8(d.Name, DefaultCodePage(d.Version)));
    e["dictionary"] = FileText(d.DictionaryFile);
    e["release"] = Text(d.Release);
    e["version"] = d.Version;
    e["forms"] = forms < 0 ? py::object(py::none()) : py::object(py::int_(forms));
    e["damaged"] = d.Damaged;
    e["problem"] = Text(d.Problem);
    out.append(e);
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The library behind the veldrune package: catalog, column plan and record decoding.";
  static py::exception<TPyError> error(m, "Error");
  // Turns TPyError into the module's Error, with its message decoded so that non-UTF-8 bytes
  // become U+FFFD. Any other exception leaves this translator and goes to pybind11's remaining
  // translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const TPyError& e) {
      PyErr_SetObject(error.ptr(), Text(e.what()).ptr());
    }
  });
  m.def("find_databases", &FindDatabases, py::arg("folder"));
  // Gives kPyReasons, the length of each column's list of reason counts.
  m.def("reason_count", [] { return kPyReasons; });

  py::class_<TPyDatabaseHandle, std::shared_ptr<TPyDatabaseHandle>>(m, "Database")
      .def(py::init<const std::string&, const std::string&, int>(), py::arg("folder"), py::arg("name"),
           py::arg("code_page"))
      .def_property_readonly("name", [](TPyDatabaseHandle& h) { return h.Db().Utf8(h.Db().Db().DatabaseName()); })
      .def_property_readonly("release", [](TPyDatabaseHandle& h) { return ReleaseName(h.Db().Db().Version()); })
      .def_property_readonly("version", [](TPyDatabaseHandle& h) { return h.Db().Db().Version(); })
      .def_property_readonly("code_page", [](TPyDatabaseHandle& h) { return h.Db().CodePage(); })
      .def_property_readonly("folder", [](TPyDatabaseHandle& h) { return FileText(h.Db().Folder()); })
      .def_property_readonly("dictionary", [](TPyDatabaseHandle& h) { return FileText(h.Db().Db().DictionaryFile()); })
      .def_property_readonly("stored_date_order",
                             [](TPyDatabaseHandle& h) { return std::string(1, h.Db().StoredDateOrder()); })
      .def("form_names", &TPyDatabaseHandle::FormNames)
      .def("form_info", &TPyDatabaseHandle::FormInfo, py::arg("form"));

  // The reader takes the Database object itself, so the handle's lock and lifetime are shared by
  // every reader of that database.
  py::class_<TPyReader>(m, "Reader")
      .def(py::init<std::shared_ptr<TPyDatabaseHandle>, const std::string&, std::vector<size_t>, char, long long,
                    long long, bool>(),
           py::arg("database"), py::arg("form"), py::arg("columns"), py::arg("selection"), py::arg("offset"),
           py::arg("limit"), py::arg("decimals"))
      .def("next", &TPyReader::Next, py::arg("max_rows"))
      .def_property_readonly("at_end", &TPyReader::AtEnd)
      .def("counts", &TPyReader::Counts);
}
