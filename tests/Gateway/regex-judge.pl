#!/usr/bin/perl
# Computes, with Perl's own regular expressions, what the gateway's text operators should give. Each input line is
# "operation<TAB>pattern<TAB>replacement<TAB>subject<TAB>piece"; each output line is the result.
use strict;
use warnings;
use open qw(:std :encoding(UTF-8));

sub expand {
    my ($replacement, @groups) = @_;
    $replacement =~ s/\\(\d+)/defined $groups[$1] ? $groups[$1] : ""/ge;
    return $replacement;
}

my ($input, $output) = @ARGV;
open(my $in, '<', $input) or die "$input: $!";
open(my $out, '>', $output) or die "$output: $!";
while (my $line = <$in>) {
    chomp $line;
    my ($operation, $pattern, $replacement, $subject, $piece) = split /\t/, $line, -1;
    $pattern = quotemeta($pattern) if $operation eq 'literal';
    my $re = eval { qr/$pattern/ };
    my $result;
    if (!defined $re) {
        # An invalid pattern matches nothing.
        $result = $operation eq 'modify' ? $subject : $operation eq 'match' ? 0 : '';
    } elsif ($operation eq 'extract') {
        $result = $subject =~ $re ? $& : '';
    } elsif ($operation eq 'match') {
        $result = $subject =~ $re ? 1 : 0;
    } elsif ($operation eq 'modify') {
        ($result = $subject) =~ s/$re/expand($replacement, $&, @{^CAPTURE})/ge;
    } else {
        my @pieces = split $re, $subject, -1;
        @pieces = ('') unless @pieces; # an empty subject is one empty piece
        $result = $piece >= 0 && $piece < @pieces ? $pieces[$piece] : '';
    }
    print $out "$result\n";
}
close($out) or die "$output: $!";
