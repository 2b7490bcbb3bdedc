#include "driver.hpp"

int main(int argc, char **argv) { return coalweave::RunCoalweave(argc, argv); }
