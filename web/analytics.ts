import posthog from 'posthog-js'

/** Starts the product-analytics client; it only sends what it captures on its own. */
export function startAnalytics(): void {
  posthog.init(__ANALYTICS_TOKEN__, {
    api_host: __ANALYTICS_HOST__,
    defaults: '2025-05-24',
    person_profiles: 'always',
  })
}
