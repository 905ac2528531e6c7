#include "viewer/edit_point.h"

TEditPoint::TEditPoint(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("EditPoint"));
    setWindowTitle(QStringLiteral("Edit point"));
}
