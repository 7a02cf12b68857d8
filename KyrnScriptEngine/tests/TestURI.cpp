// A stand-in URI for the tests of the host, used only while the package has no URI type of
// its own: it registers after the package's URI step and only when no URI type exists.
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptServices.h"
#include "TestURI.h"

namespace {

std::string TestURIPath(TestURI* uri) { return uri->path.toUtf8().toStdString(); }
TKyrnObject* MakeTestURI(const QString& path) { return new TestURI(path); }

void RegisterTestURI(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  if (helper.Engine()->GetTypeInfoByName("URI") != nullptr) return;
  helper.RegisterType("URI");
  helper.RegisterReadOnlyProperty("URI", "AsString", "string", KyrnObjLast<&TestURIPath>());
  helper.RegisterCasts<TKyrnObject, TestURI>("Object", "URI");
  if (KyrnScriptServices().MakeURI == nullptr) KyrnScriptServices().MakeURI = &MakeTestURI;
}

}  // namespace

KYRN_SCRIPT_REGISTRATION(kyrnOrderURI + 50, RegisterTestURI)
