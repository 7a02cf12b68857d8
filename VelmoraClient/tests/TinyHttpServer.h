#pragma once
// A small HTTP server inside a test, on 127.0.0.1.

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

// Answers every request on 127.0.0.1 with one fixed reply (after a delay), or never.
class TinyHttpServer {
 public:
  explicit TinyHttpServer(QByteArray reply, int delayMs = 0) : m_reply(std::move(reply)), m_delayMs(delayMs) {
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
      }
    });
  }
  QString Url(const char* scheme = "http") const {
    return QString("%1://127.0.0.1:%2/list.xml").arg(scheme).arg(m_server.serverPort());
  }
  int Requests() const { return m_requests; }

 private:
  void Read(QTcpSocket* socket) {
    QByteArray& request = m_pending[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n")) return;
    request.clear();
    ++m_requests;
    if (m_reply.isNull()) return;  // a silent server
    QTimer::singleShot(m_delayMs, socket, [this, socket] {
      socket->write(m_reply);
      socket->disconnectFromHost();
    });
  }

  QTcpServer m_server;
  QByteArray m_reply;
  int m_delayMs;
  int m_requests = 0;
  QHash<QTcpSocket*, QByteArray> m_pending;
};

// An HTTP answer: the head's lines (without the blank line) and the body.
inline QByteArray Reply(const QByteArray& head, const QByteArray& body) { return head + "\r\n\r\n" + body; }
