// quillmar-cloudd: the cloud database server.
#include "CloudServer/Commands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app.setApplicationName("quillmar-cloudd");
    return cloudd::runCommand(app.arguments());
}
