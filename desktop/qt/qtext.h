// Conversions between the system's byte texts and Qt's strings.
#pragma once

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <string>

// Text for display: UTF-8 when it is valid UTF-8 (paths on this system),
// otherwise single-byte Latin-1 (names stored in a DataEase database).
inline QString ToDisplay(const std::string& text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (!utf8.hasError()) return decoded;
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A path typed or picked in a control, as the file system wants its bytes.
inline std::string PathFromQ(const QString& text) { return QFile::encodeName(text).toStdString(); }
inline QString PathToQ(const std::string& path) { return QFile::decodeName(path.c_str()); }

// A text that ends up inside the single-byte output files (the delimiter).
inline std::string BytesFromQ(const QString& text) { return text.toLatin1().toStdString(); }
