// Writes the bundled sample databases into a folder (examples/sample/ in the
// repository): "Harbour Supplies", a DataEase 5.x database, and "Old Ledger",
// a DataEase 4.x database, side by side. Together they show every field kind:
// texts, integers of every size, fixed-point and floating numbers, null
// numbers, text dates and day-count dates, times, choices, deleted records,
// and texts with accented letters (code page 437), quotes and a line break.
//
// Usage: make_sample <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "dewriter.h"

using detest::DatabaseSpec;
using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

namespace {

// Lays out fields one after another from byte 2 of the record (byte 0 is the status byte).
class Layout {
 public:
  FieldSpec& Add(const std::string& name, uint8_t type, uint8_t storedSize, uint8_t length = 0) {
    FieldSpec f;
    f.Name = name;
    f.Type = type;
    f.StoredSize = storedSize;
    f.Length = length ? length : storedSize;
    f.Offset = next_;
    next_ = static_cast<uint16_t>(next_ + storedSize);
    fields_.push_back(f);
    return fields_.back();
  }
  uint16_t Offset(size_t i) const { return fields_[i].Offset; }
  uint16_t RecordLength() const { return static_cast<uint16_t>(next_ + 2); }
  std::vector<FieldSpec>& Fields() { return fields_; }

 private:
  uint16_t next_ = 2;
  std::vector<FieldSpec> fields_;
};

FormSpec Customers() {
  Layout l;
  l.Add("Customer No", 3, 4, 6);                           // 0: 32-bit integer
  l.Add("Name", 1, 30);                                    // 1
  l.Add("Street 1", 1, 30);                                // 2
  l.Add("Town", 1, 20);                                    // 3
  l.Add("Date Joined", 4, 6, 8);                           // 4: text date, stored day/month/year
  auto& limit = l.Add("Credit Limit", 3, 8, 10);           // 5: fixed point, 2 decimals
  limit.SubType = 1;
  limit.IntegerDigits = 7;
  auto& status = l.Add("Status", 8, 1);                    // 6: choice
  status.Choices = {"Active", "Dormant", "Closed"};
  l.Add("Notes", 2, 40);                                   // 7
  FormSpec f;
  f.Name = "Customers";
  f.FileName = "CUSTOMER.DBM";
  f.RecordLength = l.RecordLength();
  f.Fields = l.Fields();
  auto rec = [&](int32_t no, const char* name, const char* street, const char* town, const char* joined,
                 double credit, uint8_t st, const char* notes, bool deleted = false) {
    Record r(f.RecordLength, deleted);
    r.I32(l.Offset(0), no).Text(l.Offset(1), name).Text(l.Offset(2), street).Text(l.Offset(3), town);
    r.Text(l.Offset(4), joined).F64(l.Offset(5), credit).U8(l.Offset(6), st).Text(l.Offset(7), notes);
    f.Records.push_back(r);
  };
  rec(1001, "Smith & Sons", "12 Quay Street", "Harwich", "030495", 2500.0, 1, "Pays by cheque");
  rec(1002, "Bell, Book \"and\" Candle", "1 Chapel Row", "Ipswich", "170899", 12500.5, 1, "");
  rec(1003, "Old Mill Bakery", "Mill Lane", "Woodbridge", "010100", 0.125, 2, "Seasonal");
  rec(1004, "Closed Account Ltd", "", "Colchester", "281299", -300.0, 3, "Removed", true);
  rec(1005, "Marsh Farm", "Marsh Road", "Felixstowe", "      ", 999999.99, 0, "No join date");
  Record nullCredit(f.RecordLength);
  nullCredit.I32(l.Offset(0), 1006).Text(l.Offset(1), "Tide Mill Trust").Text(l.Offset(3), "Woodbridge");
  nullCredit.Text(l.Offset(4), "150610").NullNumber(l.Offset(5), 8).U8(l.Offset(6), 1);
  f.Records.push_back(nullCredit);
  // Stored in code page 437, as DataEase for DOS kept it: "Köhler & Müller",
  // "Hafenstraße 3", "Lübeck"; the notes hold a line break.
  rec(1007, "K\x94hler & M\x81ller", "Hafenstra\xE1" "e 3", "L\x81" "beck", "020304", 750.0, 1,
      "Ring twice\nDeliver to the back door");
  return f;
}

FormSpec Orders() {
  Layout l;
  l.Add("Order No", 3, 4, 6);                              // 0
  l.Add("Customer No", 3, 4, 6);                           // 1
  auto& date = l.Add("Order Date", 4, 4, 10);              // 2: day count since 1776
  date.SubType = 1;
  l.Add("Due Time", 5, 6, 8);                              // 3
  l.Add("Quantity", 3, 2, 5);                              // 4: unsigned 16-bit
  auto& price = l.Add("Unit Price", 3, 8, 9);              // 5: fixed point, 2 decimals
  price.SubType = 1;
  price.IntegerDigits = 6;
  auto& weight = l.Add("Weight kg", 3, 4, 12);             // 6: single, exponent notation
  weight.SubType = 2;
  auto& discount = l.Add("Discount", 3, 1, 3);             // 7: one byte, may be null
  (void)discount;
  l.Add("Paid", 8, 1);                                     // 8: choice without texts: no/yes
  l.Add("Line Total Pence", 3, 8, 12);                     // 9: 64-bit integer held in a double
  auto& hidden = l.Add("Internal", 1, 4);                  // 10: never exported
  hidden.Attributes = 0x80;
  auto& key = l.Add("Order Ref", 1, 8);                    // 11: key field, exported first
  key.Attributes = 0x08;
  FormSpec f;
  f.Name = "Orders";
  f.FileName = "ORDERS.DBM";
  f.RecordLength = l.RecordLength();
  f.Fields = l.Fields();
  struct Row {
    int32_t no, customer, day;
    const char* time;
    uint16_t qty;
    double price;
    float weight;
    int discount;  // -1: null
    uint8_t paid;
    double total;
    bool deleted;
  };
  const Row rows[] = {
      {5001, 1001, 80720, "093005", 12, 3.5, 12.75f, 5, 2, 4200.0, false},
      {5002, 1002, 80721, "141500", 1, 1249.99, 0.125f, -1, 1, 124999.0, false},
      {5003, 1001, 80800, "000000", 40000, 0.2, 1234.5f, 0, 0, 800000.0, true},
      {5004, 1003, 0, "", 65535, -12.5, -0.000123f, 10, 2, -17.0, false},
      {5005, 1005, 84000, "235959", 7, 2.675, 3.0e7f, 255, 3, 9007199254740992.0, false},
  };
  for (const Row& row : rows) {
    Record r(f.RecordLength, row.deleted);
    r.I32(l.Offset(0), row.no).I32(l.Offset(1), row.customer).I32(l.Offset(2), row.day);
    r.Text(l.Offset(3), row.time).U16(l.Offset(4), row.qty).F64(l.Offset(5), row.price);
    r.F32(l.Offset(6), row.weight);
    if (row.discount < 0) {
      r.NullNumber(l.Offset(7), 1);
    } else {
      r.U8(l.Offset(7), static_cast<uint8_t>(row.discount));
    }
    r.U8(l.Offset(8), row.paid).F64(l.Offset(9), row.total).Text(l.Offset(10), "XXXX");
    r.Text(l.Offset(11), "R" + std::to_string(row.no));
    f.Records.push_back(r);
  }
  return f;
}

FormSpec Products() {
  Layout l;
  l.Add("Code", 1, 6);
  l.Add("Description", 1, 30);
  l.Add("Stock", 3, 2, 5);
  auto& cost = l.Add("Cost", 3, 8, 14);
  cost.SubType = 2;  // floating: exponent notation with 6 significant digits
  FormSpec f;
  f.Name = "Products/Parts";  // written to ProductsParts.csv
  f.FileName = "PRODUCTS.DBM";
  f.RecordLength = l.RecordLength();
  f.Fields = l.Fields();
  const char* codes[] = {"ROPE01", "CHAIN2", "ANCHR3"};
  const char* names[] = {"Mooring rope, 10 m", "Galvanised chain; 5 m", "Anchor: 15 kg"};
  const double costs[] = {18.5, 72.125, 1.0e40};
  for (int i = 0; i < 3; ++i) {
    Record r(f.RecordLength);
    r.Text(l.Offset(0), codes[i]).Text(l.Offset(1), names[i]).U16(l.Offset(2), static_cast<uint16_t>(10 * i));
    r.F64(l.Offset(3), costs[i]);
    f.Records.push_back(r);
  }
  return f;
}

FormSpec Accounts() {
  Layout l;
  l.Add("Account", 1, 8);
  l.Add("Holder", 1, 24);
  l.Add("Opened", 4, 6, 8);  // text date, stored in the order the Configuration form gives
  l.Add("Balance", 3, 4, 6);
  l.Add("Call Time", 5, 6, 8);
  auto& kind = l.Add("Kind", 8, 1);
  kind.Choices = {"Cash", "Credit"};
  FormSpec f;
  f.Name = "Accounts";
  f.FileName = "ACCOUNTS.DBM";
  f.RecordLength = l.RecordLength();
  f.Fields = l.Fields();
  auto rec = [&](const char* acct, const char* holder, const char* opened, int32_t balance, const char* time,
                 uint8_t k, bool deleted = false) {
    Record r(f.RecordLength, deleted);
    r.Text(l.Offset(0), acct).Text(l.Offset(1), holder).Text(l.Offset(2), opened).I32(l.Offset(3), balance);
    r.Text(l.Offset(4), time).U8(l.Offset(5), k);
    f.Records.push_back(r);
  };
  // American stored order (month, day, year), pivot 30.
  rec("A-100", "J. Harrow", "123185", 15000, "083000", 1);
  rec("A-101", "M. Keel", "070415", -250, "120000", 2);
  rec("A-102", "Struck Off", "010190", 0, "000000", 1, true);
  rec("A-103", "P. Wherry", "022999", 77, "\0\0\0\0\0\0", 3);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];

  DatabaseSpec harbour;
  harbour.VersionByte = 5;
  harbour.Title = "Harbour Supplies";
  harbour.DictionaryFile = "RDRRAAAA.DBM";
  harbour.Forms = {Customers(), Orders(), Products()};
  harbour.WithConfiguration = true;
  harbour.CenturyPivot = 30;
  detest::WriteDatabase(folder, harbour);

  DatabaseSpec ledger;
  ledger.VersionByte = 3;
  ledger.Title = "Old Ledger";
  ledger.DictionaryFile = "RDRRBAAA.DBM";
  ledger.Forms = {Accounts()};
  ledger.WithConfiguration = true;
  ledger.CenturyPivot = 30;
  ledger.DateOrderByte = 1;  // American
  ledger.ConfigurationFile = "CONFIGUB.DBM";
  detest::WriteDatabase(folder, ledger);

  std::printf("Sample databases written to %s\n", folder.c_str());
  return 0;
}
