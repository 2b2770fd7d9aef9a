// Test fixtures that load the built module file and start it as the host application would.
#pragma once

#include <gtest/gtest.h>

#include "host/host_application.h"
#include "host/module_loader.h"

// A fresh host with all eight tables at their lowest accepted revisions and the module loaded
// but not started. The module is loaded anew for every test, so no startup carries over.
class LoadedModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::ResetHostLog();
        host::InitHostApplication(host_);
        std::string error;
        ASSERT_TRUE(host::LoadModule(host::DefaultModulePath(), &module_, &error)) << error;
    }
    void TearDown() override { host::UnloadModule(&module_); }

    int16_t Start() { return host::StartModule(module_, host_); }

    host::HostApplication host_;
    host::LoadedModule module_;
};

// The module started successfully; the host log is reset after startup.
class StartedModuleTest : public LoadedModuleTest {
  protected:
    void SetUp() override {
        LoadedModuleTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Start(), 0);
        host::ResetHostLog();
    }
};
