#pragma once
// A small HTTP server inside a test, on 127.0.0.1.

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// Answers every request on 127.0.0.1 with one fixed reply (after a delay), or never; or, with a
// responder, with the reply it gives for the request's path (a null reply: none).
class TinyHttpServer {
 public:
  using Responder = std::function<QByteArray(const QByteArray& path)>;

  explicit TinyHttpServer(Responder responder, int delayMs = 0) : TinyHttpServer(QByteArray(), delayMs) {
    m_responder = std::move(responder);
  }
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
  // The paths (with their queries) asked for, in order.
  const QList<QByteArray>& Paths() const { return m_paths; }
  quint16 Port() const { return m_server.serverPort(); }

 private:
  void Read(QTcpSocket* socket) {
    QByteArray& request = m_pending[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n")) return;
    const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
    request.clear();
    ++m_requests;
    m_paths.append(path);
    const QByteArray reply = m_responder ? m_responder(path) : m_reply;
    if (reply.isNull()) return;  // a silent server
    QTimer::singleShot(m_delayMs, socket, [socket, reply] {
      socket->write(reply);
      socket->disconnectFromHost();
    });
  }

  QTcpServer m_server;
  QByteArray m_reply;
  int m_delayMs;
  int m_requests = 0;
  Responder m_responder;
  QList<QByteArray> m_paths;
  QHash<QTcpSocket*, QByteArray> m_pending;
};

// An HTTP answer: the head's lines (without the blank line) and the body.
inline QByteArray Reply(const QByteArray& head, const QByteArray& body) { return head + "\r\n\r\n" + body; }
