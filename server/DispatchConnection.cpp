// _Connection: the dispatch interface of a connection; Open, Close and State belong to the library's
// own "Tarnwick.Connection" (ServerConnection).
#include "server/DispatchTables.h"
#include "server/Ids.h"
#include "server/ServerConnection.h"
#include "suite/Schema.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;
using Args = std::vector<Variant>;

Variant Open(const ObjectRef& self, Args& a) {
  // The handler indexes its arguments without a size check; it relies on the table entry, which
  // declares one String parameter, for a[0] to be there.
  Self<ServerConnection>(self).Open(a[0].AsString());
  return Variant();
}

Variant Close(const ObjectRef& self, Args&) {
  Self<ServerConnection>(self).Close();
  return Variant();
}

Variant State(const ObjectRef& self, Args&) {
  // A number rather than a Boolean: an open connection reads 1 and a closed one 0, where an
  // automation True would read as -1.
  return Variant(int32_t{Self<ServerConnection>(self).IsOpen() ? 1 : 0});
}

Variant Execute(const ObjectRef& self, Args& a) {
  Self<data::Connection>(self).Execute(a[0].AsString());
  return Variant();
}

Variant ExecuteNative(const ObjectRef& self, Args& a) {
  // The second argument is fixed to an empty value, so a client can pass the statement text and
  // nothing else.
  Self<data::Connection>(self).ExecuteNative(a[0].AsString(), {});
  return Variant();
}

Variant CreateSchema(const ObjectRef& self, Args&) {
  suite::CreateSchema(Self<data::Connection>(self));
  return Variant();
}

Variant BeginTrans(const ObjectRef& self, Args&) {
  // No transaction state is kept here. BeginTrans and the CommitTrans or RollbackTrans that ends
  // it arrive as separate calls, and their order is a matter between client and connection.
  Self<data::Connection>(self).BeginTrans();
  return Variant();
}

Variant CommitTrans(const ObjectRef& self, Args&) {
  Self<data::Connection>(self).CommitTrans();
  return Variant();
}

Variant RollbackTrans(const ObjectRef& self, Args&) {
  Self<data::Connection>(self).RollbackTrans();
  return Variant();
}

}  // namespace

// An entry's parameter list and its handler must agree: a handler that reads a further argument
// needs it declared here as well, and ResultType::None goes with the handlers that return an empty
// Variant.
const DispatchTable& ConnectionTable() {
  static const DispatchTable table(
      "_Connection", kIID__Connection,
      {
          {"Open", 0x60030000, {{"path", ParamType::String}}, ResultType::None, "", Open},
          {"Close", 0x60030001, {}, ResultType::None, "", Close},
          {"State", 0x60030002, {}, ResultType::Int32, "", State},
          {"Execute", 0x60030003, {{"sql", ParamType::String}}, ResultType::None, "", Execute},
          {"ExecuteNative", 0x60030004, {{"sql", ParamType::String}}, ResultType::None, "", ExecuteNative},
          {"CreateSchema", 0x60030005, {}, ResultType::None, "", CreateSchema},
          {"BeginTrans", 0x60030006, {}, ResultType::None, "", BeginTrans},
          {"CommitTrans", 0x60030007, {}, ResultType::None, "", CommitTrans},
          {"RollbackTrans", 0x60030008, {}, ResultType::None, "", RollbackTrans},
      });
  return table;
}

}  // namespace tarnwick::server
