#pragma once

#include <QGroupBox>
#include <QVBoxLayout>

// Small pieces the vehicle windows share.
namespace freight::fleet_parts {

// A control in a titled frame.
inline QGroupBox* boxed(const QString& title, QWidget* content, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(content);
    return box;
}

} // namespace freight::fleet_parts
