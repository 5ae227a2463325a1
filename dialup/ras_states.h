// Catalogue texts of the dial-up service's connection states. Portable.
#ifndef VARNEL_RAS_STATES_H
#define VARNEL_RAS_STATES_H

// The catalogue message naming `state`; 4 (a format taking the state number)
// for a state the table does not know.
unsigned RasStateMessageId(unsigned state);

#endif
