/* The yardstick for quillmarsh's start-up: the least a C lister of the
 * field does for one file, without the listing itself. It reads the program
 * file, then writes the given listing bytes to the listing file and to
 * standard output, as quillmarsh does when its output is not a terminal.
 *
 * usage: plain_lister PROGRAM LISTING_BYTES OUTPUT   (status 0, or 1 on
 * any failure)
 */
#include <fcntl.h>
#include <unistd.h>

static char buffer[65536];

static int WriteAll(int fd, const char* bytes, ssize_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, (size_t)count);
    if (written <= 0) return 0;
    bytes += written;
    count -= written;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  const int program = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int listing = open(argv[2], O_RDONLY | O_CLOEXEC);
  const int output = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (program < 0 || listing < 0 || output < 0) return 1;
  ssize_t got;
  while ((got = read(program, buffer, sizeof buffer)) > 0) {
  }
  if (got < 0) return 1;
  while ((got = read(listing, buffer, sizeof buffer)) > 0) {
    if (!WriteAll(output, buffer, got) || !WriteAll(STDOUT_FILENO, buffer, got)) return 1;
  }
  return got < 0 || close(output) != 0 ? 1 : 0;
}
