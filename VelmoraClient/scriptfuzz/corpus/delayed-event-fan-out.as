// A delayed event of no delay that sets three more each time it runs: the events due ran all in
// one pass of the event loop, which never came round to the timed close's timer, and the end of
// the session freed the million or so left with one scan of the posted events each.
int g_runs = 0;
void Fan(Object@ Caller) {
  g_runs++;
  Script.SetDelayedEvent(0, @Fan);
  Script.SetDelayedEvent(0, @Fan);
  Script.SetDelayedEvent(0, @Fan);
}
void main() { Script.SetDelayedEvent(0, @Fan); }
