// The desktop program: everything happens in app::run().
namespace qm::app { int run(int argc, char** argv); }

int main(int argc, char** argv) { return qm::app::run(argc, argv); }
