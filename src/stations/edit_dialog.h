#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

struct StationFields {
    QString name;
    QString url;
    QString genre;
};

// Asks for a station's name, stream address and genre.
class EditDialog : public QDialog {
    Q_OBJECT

public:
    EditDialog(const QString& name, const QString& url, const QString& genre,
               QWidget* parent = nullptr);

    // The texts as typed, untrimmed, and the selected genre.
    [[nodiscard]] StationFields get_data() const;

    QLineEdit* name_edit;
    QLineEdit* url_edit;
    QComboBox* genre_combo;
    QDialogButtonBox* buttons;
};

namespace nuvelta {
inline const QStringList GENRES{QStringLiteral("Genel"),   QStringLiteral("Pop"),
                                QStringLiteral("Arabesk"), QStringLiteral("Yabancı"),
                                QStringLiteral("Türkü"),   QStringLiteral("Haber"),
                                QStringLiteral("Diğer")};
}
