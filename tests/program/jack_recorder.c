/* A JACK client of the real-click tests: records one output port into a file
 * of raw 32-bit float samples until SIGINT or SIGTERM.
 *
 *   jack_recorder SERVER CLIENT PORT FILE
 *
 * The client takes exactly the name given: JACK's clients meet by name in a
 * folder shared by every server of the machine, so each test names its own.
 * It prints "recording" once connected. The file grows as JACK plays, every
 * frame the server gave in order; frames lost for want of room end it with
 * status 2. */
#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static jack_port_t* input;
static jack_ringbuffer_t* ring;
static volatile sig_atomic_t stopping;
static volatile long lost;

static int process(jack_nframes_t count, void* context)
{
    (void)context;
    const size_t bytes = count * sizeof(float);
    const void* samples = jack_port_get_buffer(input, count);
    if (jack_ringbuffer_write_space(ring) < bytes)
        lost += count;
    else
        jack_ringbuffer_write(ring, samples, bytes);
    return 0;
}

static void stop(int signal)
{
    (void)signal;
    stopping = 1;
}

static void drain(FILE* file)
{
    char block[16384];
    size_t bytes;
    while ((bytes = jack_ringbuffer_read(ring, block, sizeof block)) > 0)
        fwrite(block, 1, bytes, file);
    fflush(file);
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s SERVER CLIENT PORT FILE\n", argv[0]);
        return 1;
    }
    FILE* file = fopen(argv[4], "wb");
    if (!file) {
        perror(argv[4]);
        return 1;
    }
    signal(SIGINT, stop);
    signal(SIGTERM, stop);
    jack_status_t status;
    jack_client_t* client =
        jack_client_open(argv[2], JackNoStartServer | JackServerName | JackUseExactName, &status, argv[1]);
    if (!client) {
        fprintf(stderr, "the client %s cannot join the server %s (status 0x%x)\n", argv[2], argv[1], status);
        return 1;
    }
    /* A minute at 192 kHz: the file is written far more often. */
    ring = jack_ringbuffer_create(192000 * 60 * sizeof(float));
    input = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    int connected = -1;
    if (ring && input && jack_set_process_callback(client, process, NULL) == 0 && jack_activate(client) == 0) {
        /* A host registers its ports before it activates its client, and the
         * server connects no port of an inactive client: ask for two minutes. */
        for (int tries = 0; tries < 1200 && (connected = jack_connect(client, argv[3], jack_port_name(input))) != 0;
             ++tries)
            usleep(100000);
    }
    if (connected != 0) {
        fprintf(stderr, "the client %s cannot record %s\n", argv[2], argv[3]);
        jack_client_close(client);
        return 1;
    }
    printf("recording\n");
    fflush(stdout);
    while (!stopping) {
        drain(file);
        usleep(10000);
    }
    jack_deactivate(client);
    drain(file);
    jack_client_close(client);
    fclose(file);
    if (lost) {
        fprintf(stderr, "%ld frames lost\n", lost);
        return 2;
    }
    return 0;
}
