// The desktop program: everything happens in run().
namespace qm { int run(int argc, char** argv); }

int main(int argc, char** argv) { return qm::run(argc, argv); }
