// The Qt application of the desktop tests: created once, before the first
// test, on the offscreen platform so that no display is needed.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "desktoptest.h"
#include "common/environment.h"

namespace desktoptest {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace desktoptest

namespace {

class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A filled environment record: the windows' own start-up call then leaves it alone.
    ::Environment.ProgramPath = "/nonexistent-veldrune-program/";
    ::Environment.ProgramName = "Veldrune2009";
    ::Environment.BuildStamp = desktoptest::kTestBuildStamp;
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "test_desktop";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

testing::Environment* const kQtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
