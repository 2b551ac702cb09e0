// The environment of the desktop logic's tests in the Windows build, where no
// Qt application is made: the environment variables and the filled
// environment record that the Qt test program's environment provides elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/environment.h"
#include "desktoptest.h"

namespace desktoptest {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  _putenv_s(name, value != nullptr ? value : "");
}

ScopedEnv::~ScopedEnv() { _putenv_s(name_.c_str(), old_ ? old_->c_str() : ""); }

}  // namespace desktoptest

namespace {

class LogicEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // A filled environment record: the logic's own start-up call then leaves it alone.
    ::Environment.ProgramPath = "c:\\nonexistent-veldrune-program\\";
    ::Environment.ProgramName = "Veldrune2009.exe";
    ::Environment.BuildStamp = desktoptest::kTestBuildStamp;
  }
};

testing::Environment* const kLogicEnvironment = testing::AddGlobalTestEnvironment(new LogicEnvironment);

}  // namespace
