// A fixture for the definition readers: a database folder and one non-system
// form "Customer" whose data file is CUSTOMER.DBM; Read writes the definition
// file under the name the reader expects and runs the reader.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "dewriter.h"
#include "delib/definitionreaders.h"

template <void (*Reader)(TFormRec&)>
class DefinitionFixture : public ::testing::Test {
 protected:
  explicit DefinitionFixture(const char* definitionFile) : definitionFile_(definitionFile) {}
  void SetUp() override {
    db_.SetDatabasePath(dir_.Path());
    form_ = std::make_unique<TFormRec>(&db_);
    form_->Name = "Customer";
    form_->FileName = "CUSTOMER.DBM";
  }
  void Read(const std::string& bytes) {
    detest::WriteFile(dir_.File(definitionFile_), bytes);
    Reader(*form_);
  }
  std::vector<const TFieldRec*> Fields() const {
    std::vector<const TFieldRec*> out;
    for (const TFieldRec* f = form_->Fields(); f != nullptr; f = f->Next) out.push_back(f);
    return out;
  }
  const char* definitionFile_;
  detest::TempFolder dir_;
  TDEInfoRec db_;
  std::unique_ptr<TFormRec> form_;
};
