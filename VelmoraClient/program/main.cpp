// velmora-client: the Velmora client program.
//
//   velmora-client [kyrn://host[:port[/parameters]]] [kyrnlist://list-address]
#include <QApplication>
#include <exception>

#include "forms/MessageSink.h"
#include "session/MainUnit.h"
#include "session/UnattendedRun.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Velmora® Client 6.1"));
  try {
    velmora::TMainForm mainForm(QApplication::arguments().mid(1));
    velmora::ArmUnattendedRun(mainForm, velmora::ReadUnattendedRun());
    mainForm.show();
    QApplication::exec();
  } catch (const std::exception& error) {
    velmora::MessageSink().ShowMessage(QString(), QString::fromUtf8(error.what()));
  } catch (...) {
    velmora::MessageSink().ShowMessage(QString(), QString());
  }
  return 0;
}
