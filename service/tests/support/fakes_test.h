// A service test whose suite shares one start of the loopback fakes of the outside services
// (service/tests/fakes, started before the suite's first test and stopped after its last) and
// whose service is pointed at them. Fixtures change the settings in configure_service, or choose
// the AI key and the sign-in provider with fake_choice.
//
//   class ApiWidgets : public ztv::test::FakesTest {
//     integrations::testing::FakeChoice fake_choice() override { return {.ai = true}; }
//   };
#pragma once

#include <string>

#include <boost/json.hpp>

#include "fakes/fake_settings.h"
#include "support/test_service.h"

namespace ztv::test {

// The loopback fakes, with what each received filterable by path.
class NetworkFakes : public integrations::testing::FakeServers {
 public:
  using FakeServers::requests;
  [[nodiscard]] boost::json::array requests(const std::string& name, const std::string& path) const {
    boost::json::array out;
    for (auto& v : requests(name)) {
      if (path.empty() || v.at("path").as_string() == path) out.push_back(v);
    }
    return out;
  }
};

class FakesTest : public ServiceTest {
 protected:
  static void SetUpTestSuite() { fakes_ = new NetworkFakes(); }
  static void TearDownTestSuite() {
    delete fakes_;
    fakes_ = nullptr;
  }

  ServiceOptions options() override {
    ServiceOptions o;
    o.configure = [this](core::Config& c) { configure_service(c); };
    return o;
  }
  virtual integrations::testing::FakeChoice fake_choice() { return {}; }
  virtual void configure_service(core::Config& c) { integrations::testing::use_fakes(c, fakes(), fake_choice()); }

  static NetworkFakes& fakes() { return *fakes_; }

 private:
  static inline NetworkFakes* fakes_ = nullptr;
};

}  // namespace ztv::test
