#pragma once
// The session's script host, made on a thread of its own while the connect and the preparation
// wait for the server (the server list, the greeting, the project's contents and the script
// package): making a host registers the whole interface of the script engine, which needs
// nothing from the server.
//
// Take() waits for the host and hands it over. A host never taken (the preparation failed
// before it was needed) is destroyed with this object, through `onUiThread` (hosts are
// destroyed on the UI thread); no script has run in it, so nothing a script could reach goes
// with it.

#include <functional>
#include <future>

class TKyrnScriptInstance;

namespace velmora {

class TScriptHostStart {
 public:
  using TUiThreadRunner = std::function<void(const std::function<void()>&)>;

  // Starts making the host; throws when no thread can be started.
  explicit TScriptHostStart(TUiThreadRunner onUiThread);
  ~TScriptHostStart();

  TScriptHostStart(const TScriptHostStart&) = delete;
  TScriptHostStart& operator=(const TScriptHostStart&) = delete;

  // The host, once made (waits for it); rethrows what making it threw. Only once.
  TKyrnScriptInstance* Take();

 private:
  TUiThreadRunner m_onUiThread;
  std::future<TKyrnScriptInstance*> m_host;
};

}  // namespace velmora
