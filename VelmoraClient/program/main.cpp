// velmora-client: the Velmora client program.
//
//   velmora-client [kyrn://host[:port[/parameters]]] [kyrnlist://list-address]
#include <QApplication>
#include <QLoggingCategory>
#include <exception>

#include "connection/Connectionunit.h"
#include "messages/MessageSink.h"
#include "session/MainUnit.h"
#include "session/SyntheticInput.h"
#include "session/UiStallWatch.h"
#include "session/UnattendedRun.h"

int main(int argc, char** argv) {
  // At the default log level the program says nothing unless something is wrong: the debug and
  // info lines of its own categories and of the script engine's stay off unless QT_LOGGING_RULES
  // or QT_LOGGING_CONF turns them on.
  QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=false\nvelmora.*.info=false\n"
                                                  "kyrn.*.debug=false\nkyrn.*.info=false"));
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Velmora® Client 6.1"));
  try {
    velmora::TMainForm mainForm(QApplication::arguments().mid(1));
    // A timed close that a script call's wait for the server keeps from the window ends that
    // wait (the session ends with it) and the script calls running then.
    const velmora::TUnattendedCloseWatchPtr closeWatch =
        velmora::ArmUnattendedRun(mainForm, velmora::ReadUnattendedRun(),
                                  [&mainForm] { mainForm.EndWaitsHoldingTheClose(); });
    // Off unless the environment asks for it (a diagnostic of long fuzzing runs); it ends with
    // the event loop, before the window goes.
    const std::unique_ptr<velmora::TUiStallWatch> stallWatch = velmora::WatchUiStallsWhenAsked();
    // Off unless asked for as well: a fuzzing run's user at the screen.
    const std::unique_ptr<velmora::TSyntheticInput> syntheticInput = velmora::SendSyntheticInputWhenAsked();
    mainForm.show();
    QApplication::exec();
  } catch (const std::exception& error) {
    velmora::MessageSink().ShowMessage(QString(), QString::fromUtf8(error.what()));
  } catch (...) {
    velmora::MessageSink().ShowMessage(QString(), QString());
  }
  return 0;
}
