// FakeHost: a host's own dispatch object written against the binary interface alone, for the adapter
// tests. It answers the names of its table with fixed values, counts its references and records the
// calls it receives.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/Bstr.h"
#include "server/Ids.h"
#include "server/VariantAbi.h"
#include "server/abi.h"

namespace tarnwick::server::testing {

struct FakeHost {
  // What a member answers: it receives the arguments first to last (as the host sees them) and fills
  // the result; a non-S_OK code is returned as it is (with excep filled for DISP_E_EXCEPTION).
  using Member = std::function<HRESULT(const std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO* excep)>;

  struct Face {
    const IDispatchVtbl* vtbl;
    FakeHost* self;
  };
  Face face;
  int refs = 1;
  std::vector<std::string> names;  // index = dispatch identifier
  std::vector<Member> members;
  std::vector<std::pair<std::string, WORD>> calls;  // member name and flags, in call order

  FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;
  IDispatch* dispatch() { return reinterpret_cast<IDispatch*>(&face); }
  void Answer(const std::string& name, Member member) {
    names.push_back(name);
    members.push_back(std::move(member));
  }
  void AnswerInt(const std::string& name, int32_t value) {
    Answer(name, [value](const std::vector<VARIANT*>&, VARIANT* r, EXCEPINFO*) {
      r->vt = VT_I4;
      r->lVal = value;
      return S_OK;
    });
  }
};

}  // namespace tarnwick::server::testing
